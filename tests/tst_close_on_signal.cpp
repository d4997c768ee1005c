// SIGTERM and SIGINT close the main window as its close button does, and the program ends with
// status 0: the terminal window closes with it and the port is released.
#include "mainwindow/close_on_signal.h"
#include "support/window_fixture.h"
#include "terminal/term.h"
#include "terminal/terminal_launcher.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <csignal>

namespace
{

// Sets how a signal is handled for one test and puts back what was there before.
class Disposition
{
public:
    Disposition(int number, void (*handler)(int)) : number_(number)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(number_, &action, &previous_);
    }
    ~Disposition() { ::sigaction(number_, &previous_, nullptr); }

private:
    int number_;
    struct sigaction previous_ = {};
};

// Runs the event loop as main() does; ends it with 99 when nothing else does.
int runEventLoop()
{
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    giveUp.start(10000);
    return QApplication::exec();
}

} // namespace

class TestCloseOnSignal : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        f->reader.setSilent(true);
        f->window.show();
    }
    void cleanup() { f.reset(); }

    void closesBothWindowsAndEndsWithZero_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void closesBothWindowsAndEndsWithZero()
    {
        QFETCH(int, number);
        // Whatever the test was started with, the program starts with the default handling.
        Disposition fromStart(number, SIG_DFL);
        f->click("Command12");
        QPointer<Term> term = f->window.findChild<TerminalLauncher*>()->term();
        QVERIFY(term && term->isVisible());
        QVERIFY(f->comm1.portOpen());

        CloseOnSignal closeOnSignal(f->window);
        QTimer::singleShot(0, [number] { std::raise(number); });
        QCOMPARE(runEventLoop(), 0);
        QVERIFY(!f->window.isVisible());
        QVERIFY(!term || !term->isVisible());
        QVERIFY(!f->comm1.portOpen());
    }

    void ignoredSignalStaysIgnored()
    {
        // A background job starts with SIGINT ignored; it must not close the window then.
        Disposition ignored(SIGINT, SIG_IGN);
        Disposition fromStart(SIGTERM, SIG_DFL);
        CloseOnSignal closeOnSignal(f->window);
        std::raise(SIGINT);
        QTest::qWait(200);
        QVERIFY(f->window.isVisible());

        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QCOMPARE(runEventLoop(), 0);
        QVERIFY(!f->window.isVisible());
    }
};

QTEST_MAIN(TestCloseOnSignal)
#include "tst_close_on_signal.moc"
