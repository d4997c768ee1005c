// The PC clock shown every second, reading the reader's clock and setting it from the PC's.
#include "mainwindow/clock_panel.h"
#include "support/operation_checks.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

using Reply = SimulatedReader::Reply;

namespace
{

const QDateTime may25{QDate(1999, 5, 25), QTime(15, 53, 41)};

} // namespace

class TestClock : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    QString label(const char* name) { return f->control<QLabel>(name)->text(); }
    QTimer* timer2() { return f->window.findChild<QTimer*>("Timer2"); }
    void fixPcClock(const QDateTime& time)
    {
        f->window.findChild<ClockPanel*>()->setPcClock([time] { return time; });
    }
    void waitForTick()
    {
        QSignalSpy tick(timer2(), &QTimer::timeout);
        QVERIFY(tick.wait(3000));
    }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        // The clock is read by sending "t" and draining the input right after; a reader on a
        // real line answers only later. The drain follows the send within microseconds, while
        // a loaded machine may wake the reader late: 30 ms leaves 70 of the 100 ms interval.
        f->reader.setAnswerDelay("t", 30);
    }
    void cleanup() { f.reset(); }

    void tickShowsThePcClock_data()
    {
        QTest::addColumn<QDateTime>("pcTime");
        QTest::addColumn<QString>("shown");
        QTest::newRow("afternoon") << may25 << "05/25/1999  15:53:41";
        QTest::newRow("every field zero-padded")
            << QDateTime(QDate(2001, 1, 2), QTime(3, 4, 5)) << "01/02/2001  03:04:05";
        QTest::newRow("24-hour, last second of a year")
            << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)) << "12/31/2024  23:59:59";
    }
    void tickShowsThePcClock()
    {
        QFETCH(QDateTime, pcTime);
        QFETCH(QString, shown);
        fixPcClock(pcTime);
        QVERIFY(label("Label8").isEmpty());
        waitForTick();
        QCOMPARE(label("Label8"), shown);
    }

    void readDateTime_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("99/05/25 15:53:41, year 99")
            << QByteArray("990525155341\r") << "05/25/1999  15:53:41";
        QTest::newRow("year 00") << QByteArray("000101000000\r") << "01/01/2000  00:00:00";
        QTest::newRow("year 19") << QByteArray("191231235959\r") << "12/31/2019  23:59:59";
        QTest::newRow("year 20") << QByteArray("200229120000\r") << "02/29/1920  12:00:00";
        QTest::newRow("no answer: empty year") << QByteArray() << "//20  ::";
        QTest::newRow("short answer") << QByteArray("9905\r") << "05//1999  ::";
        QTest::newRow("short answer without CR") << QByteArray("99052515") << "05/25/1999  15::";
        QTest::newRow("after the twelfth ignored")
            << QByteArray("990525155341XY\r") << "05/25/1999  15:53:41";
    }
    void readDateTime()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        f->reader.setReply("t", Reply{answer});

        f->click("Command6");

        QCOMPARE(settledWire(*f, 4), QByteArray("V\rt\r"));
        QCOMPARE(label("Label10"), shown);
        QVERIFY(f->prompts.boxes.isEmpty());
        QVERIFY(!f->comm1.portOpen());
    }

    void setDateTime_data()
    {
        QTest::addColumn<bool>("afterATick");
        QTest::newRow("from the clock label after a tick") << true;
        QTest::newRow("before the first tick, from the PC clock") << false;
    }
    void setDateTime()
    {
        QFETCH(bool, afterATick);
        fixPcClock(may25);
        if (afterATick) {
            waitForTick();
            // The command carries the time of the last tick, not the time of the click.
            fixPcClock(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        } else {
            QVERIFY(label("Label8").isEmpty());
        }
        // The set buttons stay disabled while the read-back's answer comes in.
        QList<bool> enabledWhileReadingBack;
        QObject context;
        connect(&f->comm1, &SerialPort::received, &context, [&] {
            if (f->reader.received().contains('t'))
                enabledWhileReadingBack
                    << (f->control("Command3")->isEnabled() || f->control("Command6")->isEnabled());
        });
        QElapsedTimer elapsed;
        elapsed.start();

        f->click("Command3");

        QVERIFY(elapsed.elapsed() >= 200); // two pauses of 100 ms
        QCOMPARE(settledWire(*f, 19), QByteArray("V\r+9905251553411\rt\r"));
        QCOMPARE(f->reader.clock(), QByteArray("990525155341"));
        QCOMPARE(label("Label10"), QString("05/25/1999  15:53:41"));
        if (!afterATick)
            QCOMPARE(label("Label8"), QString("05/25/1999  15:53:41"));
        QVERIFY(!enabledWhileReadingBack.isEmpty());
        QVERIFY(!enabledWhileReadingBack.contains(true));
        QVERIFY(f->control("Command3")->isEnabled());
        QVERIFY(f->control("Command6")->isEnabled());
        QVERIFY(f->prompts.boxes.isEmpty());
        QVERIFY(!f->comm1.portOpen());
    }

    void frameFailures_data() { addFrameFailureRows({"Command6", "Command3"}); }
    void frameFailures()
    {
        QFETCH(QString, button);
        QFETCH(FrameFailure, failure);
        QFETCH(QString, message);
        QFETCH(QByteArray, wire);
        arrange(*f, failure);
        fixPcClock(may25);

        f->click(qPrintable(button));

        QCOMPARE(f->prompts.texts(), QStringList{message});
        QCOMPARE(settledWire(*f, int(wire.size())), wire);
        QVERIFY(!f->comm1.portOpen());
        QVERIFY(label("Label10").isEmpty());
        QCOMPARE(f->reader.clock(), QByteArray("991231235959"));
        QVERIFY(f->control("Command3")->isEnabled());
        QVERIFY(f->control("Command6")->isEnabled());
    }

    void clockKeepsTickingDuringAnotherOperationsReplyWait()
    {
        fixPcClock(may25);
        // The identifiers come one character every 25 ms (a tenth of the reply interval)
        // for two and a half seconds.
        f->reader.setReply("w", Reply{"ID001ID002" + QByteArray(90, ' ') + '\r', 25});
        QStringList shownDuringTheRead;
        QObject context;
        connect(timer2(), &QTimer::timeout, &context, [&] {
            if (f->comm1.portOpen())
                shownDuringTheRead << label("Label8");
        });

        f->click("Command4");

        QVERIFY(!shownDuringTheRead.isEmpty());
        QCOMPARE(shownDuringTheRead.first(), QString("05/25/1999  15:53:41"));
        QCOMPARE(f->control<QLineEdit>("Text4")->text(), QString("ID001"));
        QCOMPARE(f->control<QLineEdit>("Text5")->text(), QString("ID002"));
    }
};

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
