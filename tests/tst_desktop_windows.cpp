// What the window system is given for each window, from the program's real start-up: the
// exact caption, and the place where the window opens on its screen.
#include "mainwindow/startup.h"
#include "support/reader_texts.h"
#include "support/window_fixture.h"
#include "terminal/term.h"
#include "terminal/terminal_launcher.h"
#include "widgets/qt_prompts.h"
#include "widgets/window_place.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

namespace
{

const QString mainCaption =
    QStringLiteral(" TORVIK            ZR SERIES                MERVAN ZR UTILITY   V1.0    "
                   "(supports MERVAN-ZR V3.0)");

// Three screens side by side: an ordinary one (the primary: the platform takes them in the
// order of their names), a small one, and a dense one at twice the pixels. Without frames, so
// a window's place is its client area's.
const char* screens = R"({
    "windowFrameMargins": false,
    "screens": [
        {"name": "1 ordinary", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
        {"name": "2 small", "x": 1280, "y": 0, "width": 640, "height": 480, "logicalDpi": 96},
        {"name": "3 dense", "x": 1920, "y": 0, "width": 2560, "height": 1600, "logicalDpi": 192}
    ]
})";

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

class TestDesktopWindows : public QObject
{
    Q_OBJECT

private slots:
    // The X11 and Wayland platforms append the application's display name, whenever one is
    // set, to every title they hand the window system. The start-up sets none, so the window
    // system gets the captions exactly; the boxes carry the program's name themselves.
    void captionsExactly()
    {
        Startup program;
        QVERIFY(QTest::qWaitForWindowExposed(&program.window()));
        QCOMPARE(program.window().windowHandle()->title(), mainCaption);

        // Without a display name of its own, the application's follows its name.
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("no display name set"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QString("no display name set"));
        QCoreApplication::setApplicationName(name);

        WindowFixture f;
        f.reader.setSilent(true);
        f.click("Command12");
        Term* term = f.window.findChild<TerminalLauncher*>()->term();
        QVERIFY(term && QTest::qWaitForWindowExposed(term));
        QCOMPARE(term->windowHandle()->title(), QString("Terminal Mode"));
    }

    void boxesTitledWithTheProgramsName()
    {
        Startup program;
        QtPrompts boxes(&program.window());
        Prompts& prompts = boxes;
        QStringList titles;
        const auto answerWhenShown = [&] {
            QTimer::singleShot(0, this, [&] {
                QWidget* box = QApplication::activeModalWidget();
                QVERIFY(box && box->windowHandle());
                titles << box->windowHandle()->title();
                box->close();
            });
        };
        answerWhenShown();
        prompts.message(ReaderTexts::uploadComplete, Prompts::Buttons::Ok, Prompts::Icon::None,
                        QString());
        answerWhenShown();
        prompts.askText(QStringLiteral("Device for Comm Port 1"), QString());
        QCOMPARE(titles, (QStringList{"ZR Utility", "ZR Utility"}));
    }

    void mainWindowOpensAtItsPlace()
    {
        Startup program;
        QVERIFY(QTest::qWaitForWindowExposed(&program.window()));
        QCOMPARE(program.window().screen(), QGuiApplication::primaryScreen());
        QCOMPARE(program.window().windowHandle()->geometry(), QRect(59, 94, 663, 495));
    }

    // The terminal opens on the main window's screen, at its place there, kept on the screen
    // when that is too small for it there.
    void terminalOpensAtItsPlace_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QRect>("opened");
        QTest::addColumn<qreal>("pixelRatio");
        QTest::newRow("ordinary") << "1 ordinary" << QRect(232, 128, 446, 396) << 1.0;
        QTest::newRow("small: moved in as far as needed")
            << "2 small" << QRect(1920 - 446, 480 - 396, 446, 396) << 1.0;
        QTest::newRow("dense: the same place, drawn at twice the pixels")
            << "3 dense" << QRect(1920 + 232, 128, 446, 396) << 2.0;
    }
    void terminalOpensAtItsPlace()
    {
        QFETCH(QString, screen);
        QFETCH(QRect, opened);
        QFETCH(qreal, pixelRatio);
        WindowFixture f;
        f.reader.setSilent(true);
        QScreen* on = screenNamed(screen);
        QVERIFY(on);
        f.window.setScreen(on);

        f.click("Command12");

        Term* term = f.window.findChild<TerminalLauncher*>()->term();
        QVERIFY(term && QTest::qWaitForWindowExposed(term));
        QCOMPARE(term->screen(), on);
        QCOMPARE(term->windowHandle()->geometry(), opened);
        QCOMPARE(term->devicePixelRatioF(), pixelRatio);
    }

    // A window's client area against a screen's available area.
    void keptWithinTheScreen_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("placed");
        const QRect ordinary(0, 0, 1280, 1024);
        QTest::newRow("fits where wanted") << QRect(59, 94, 663, 495) << ordinary << QPoint(59, 94);
        QTest::newRow("fits exactly at the far corner")
            << QRect(617, 529, 663, 495) << ordinary << QPoint(617, 529);
        QTest::newRow("too far right")
            << QRect(59, 94, 663, 495) << QRect(0, 0, 700, 1024) << QPoint(37, 94);
        QTest::newRow("too far down")
            << QRect(59, 94, 663, 495) << QRect(0, 0, 1280, 560) << QPoint(59, 65);
        QTest::newRow("below a panel along the top")
            << QRect(59, 94, 663, 495) << QRect(0, 120, 1280, 904) << QPoint(59, 120);
        QTest::newRow("larger than the screen: its top-left corner")
            << QRect(59, 94, 663, 495) << QRect(0, 0, 640, 480) << QPoint(0, 0);
        QTest::newRow("a screen right of another")
            << QRect(1280 + 59, 94, 663, 495) << QRect(1280, 0, 700, 600) << QPoint(1280 + 37, 94);
    }
    void keptWithinTheScreen()
    {
        QFETCH(QRect, wanted);
        QFETCH(QRect, available);
        QFETCH(QPoint, placed);
        QCOMPARE(keptWithin(wanted, available), QRect(placed, wanted.size()));
    }
};

int main(int argc, char* argv[])
{
    // The screens must be known before the application starts.
    QTemporaryDir folder;
    const QString configuration = folder.filePath(QStringLiteral("screens.json"));
    QFile file(configuration);
    if (!file.open(QIODevice::WriteOnly) || file.write(screens) < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.toLocal8Bit());
    QApplication app(argc, argv);
    TestDesktopWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_windows.moc"
