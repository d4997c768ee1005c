// The keyboard stays on a button that its operation disables while it runs, so Space repeats
// that operation and does not start the next control's.
#include "mainwindow/clock_panel.h"
#include "support/operation_checks.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

namespace
{

const QDateTime may25{QDate(2026, 5, 25), QTime(15, 53, 41)};

} // namespace

class TestButtonFocus : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    QWidget* focused() { return QApplication::focusWidget(); }
    void pressSpace() { QTest::keyClick(focused(), Qt::Key_Space); }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        f->window.findChild<ClockPanel*>()->setPcClock([] { return may25; });
        // The clock's read-back drains the line right after sending "t"; a real reader
        // answers later than that.
        f->reader.setAnswerDelay("t", 30);
        f->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
    }
    void cleanup() { f.reset(); }

    // The bytes of one run of the operation; a silent reader gets only the reader check.
    void spaceRepeatsTheOperation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("readerAnswers");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("RS232 logging Set") << "Command2" << true << QByteArray("V\rs1\r");
        QTest::newRow("duplicate read checking Set")
            << "Command10" << true << QByteArray("V\rd1\r");
        QTest::newRow("comma delimited Set") << "Command11" << true << QByteArray("V\ry1\r");
        QTest::newRow("RS232 logging Set, no reader") << "Command2" << false << QByteArray("V\r");
        QTest::newRow("Set Date/Time")
            << "Command3" << true << QByteArray("V\r+2605251553411\rt\r");
    }
    void spaceRepeatsTheOperation()
    {
        QFETCH(QString, button);
        QFETCH(bool, readerAnswers);
        QFETCH(QByteArray, wire);
        f->reader.setSilent(!readerAnswers);
        QWidget* pressed = f->control(qPrintable(button));
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), pressed);

        pressSpace();
        QCOMPARE(settledWire(*f, int(wire.size())), wire);
        QCOMPARE(focused(), pressed);
        pressSpace();

        QCOMPARE(settledWire(*f, int(wire.size()) * 2), wire + wire);
        QCOMPARE(focused(), pressed);
        QVERIFY(f->prompts.saveRequests.isEmpty());
        QVERIFY(pressed->isEnabled());
    }

    // The user moves the focus while the operation waits for the reader: it stays where they
    // put it.
    void focusMovedMeanwhileStaysMoved()
    {
        QWidget* pressed = f->control("Command2");
        auto* text4 = f->control<QLineEdit>("Text4");
        pressed->setFocus(Qt::TabFocusReason);
        QTimer::singleShot(0, text4, [text4] { QTest::mouseClick(text4, Qt::LeftButton); });

        pressSpace();

        QCOMPARE(settledWire(*f, 6), QByteArray("V\rs1\r"));
        QCOMPARE(focused(), text4);
    }

    // A button clicked without taking the focus leaves the focus where it was.
    void focusElsewhereIsLeftAlone()
    {
        auto* text4 = f->control<QLineEdit>("Text4");
        text4->setFocus(Qt::TabFocusReason);

        f->control<QAbstractButton>("Command10")->click();

        QCOMPARE(settledWire(*f, 6), QByteArray("V\rd1\r"));
        QCOMPARE(focused(), text4);
    }
};

QTEST_MAIN(TestButtonFocus)
#include "tst_button_focus.moc"
