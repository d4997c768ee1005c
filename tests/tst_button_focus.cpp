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

    // The window's focus widget: the one that has the keyboard while the window is active, and
    // gets it when the window is made active again.
    QWidget* focused() { return f->window.focusWidget(); }
    void pressSpace() { QTest::keyClick(focused(), Qt::Key_Space); }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        f->window.findChild<ClockPanel*>()->setPcClock([] { return may25; });
        // The clock's read-back drains the line right after sending "t"; a real reader
        // answers later than that.
        f->reader.setAnswerDelay("t", 30);
        // A record length the storage parameters' Set sends.
        f->control<QLineEdit>("Text3")->setText("12");
        f->window.show();
        // As a desktop's window manager would: on an X server without one, a new window is
        // not given the keyboard.
        f->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
    }
    void cleanup() { f.reset(); }

    // The bytes of one run of the operation; a silent reader gets only the reader check. The
    // operation first runs from Space on its button reached by Tab, or from a click on it; or
    // from a click while another window is active, as when a click on the window comes before
    // the window manager makes it active: the focus then moves inside the window without a
    // focus event, and the keyboard goes to the window's focus widget once it is active.
    void spaceRepeatsTheOperation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("readerAnswers");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("first");
        for (const char* first : {"Space", "clicked", "clicked, window not active"}) {
            QTest::addRow("RS232 logging Set, %s", first)
                << "Command2" << true << QByteArray("V\rs1\r") << first;
            QTest::addRow("duplicate read checking Set, %s", first)
                << "Command10" << true << QByteArray("V\rd1\r") << first;
            QTest::addRow("comma delimited Set, %s", first)
                << "Command11" << true << QByteArray("V\ry1\r") << first;
            QTest::addRow("RS232 logging Set, no reader, %s", first)
                << "Command2" << false << QByteArray("V\r") << first;
            QTest::addRow("Set Date/Time, %s", first)
                << "Command3" << true << QByteArray("V\r+2605251553411\rt\r") << first;
            QTest::addRow("Set Reader Identifiers, %s", first)
                << "Command5" << true << "V\r" + identifierWrites("     ", "     ") + "w\r"
                << first;
            QTest::addRow("storage parameters Set, %s", first)
                << "Command7" << true << QByteArray("V\r\\012100\r") << first;
        }
    }
    void spaceRepeatsTheOperation()
    {
        QFETCH(QString, button);
        QFETCH(bool, readerAnswers);
        QFETCH(QByteArray, wire);
        QFETCH(QString, first);
        f->reader.setSilent(!readerAnswers);
        QWidget* pressed = f->control(qPrintable(button));
        QWidget other;
        if (first == "Space") {
            pressed->setFocus(Qt::TabFocusReason);
            QCOMPARE(focused(), pressed);
            pressSpace();
        } else {
            if (first.endsWith("not active")) {
                other.show();
                other.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&other));
            }
            QTest::mouseClick(pressed, Qt::LeftButton);
        }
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
