// The PC clock shown every second, reading the reader's clock and setting it from the PC's.
#include "mainwindow/clock_panel.h"
#include "operations/clock.h"
#include "support/operation_checks.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

using Reply = SimulatedReader::Reply;

namespace
{

const QDateTime may25{QDate(1999, 5, 25), QTime(15, 53, 41)};

} // namespace

// Emptying the input can be made slow, as on a loaded machine.
namespace
{
bool slowInputFlush = false;
} // namespace

extern "C" int tcflush(int fd, int queue)
{
    using Flush = int (*)(int, int);
    static const auto systemFlush = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, "tcflush"));
    if (slowInputFlush && queue == TCIFLUSH)
        ::usleep(20000);
    return systemFlush(fd, queue);
}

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

    // The reader keeps two year digits; they stand for the year ending in them nearest the
    // PC's year, of two equally near the earlier.
    void readerYearAgainstThePcYear_data()
    {
        QTest::addColumn<int>("pcYear");
        QTest::addColumn<QByteArray>("yy");
        QTest::addColumn<QString>("year");
        const struct {
            int pcYear;
            const char* yy;
            const char* year;
        } rows[] = {
            {2026, "26", "2026"}, {2026, "76", "1976"}, {2026, "77", "1977"}, {2026, "75", "2075"},
            {2026, "99", "1999"}, {2026, "00", "2000"}, {1999, "99", "1999"}, {1999, "00", "2000"},
            {1999, "48", "2048"}, {1999, "49", "1949"}, {1999, "20", "2020"}, {1999, "50", "1950"},
            {2000, "00", "2000"}, {2000, "49", "2049"}, {2000, "50", "1950"}, {2000, "99", "1999"},
            {2049, "99", "1999"}, {2050, "00", "2000"}, {2050, "01", "2001"}, {2050, "99", "2099"},
            {2051, "00", "2100"}, {2099, "99", "2099"}, {2099, "00", "2100"}, {2099, "49", "2049"},
            {2100, "00", "2100"}, {2100, "99", "2099"}, {2100, "50", "2050"}, {2100, "51", "2051"},
        };
        for (const auto& row : rows)
            QTest::addRow("PC %d, reader %s", row.pcYear, row.yy)
                << row.pcYear << QByteArray(row.yy) << QString(row.year);
    }
    void readerYearAgainstThePcYear()
    {
        QFETCH(int, pcYear);
        QFETCH(QByteArray, yy);
        QFETCH(QString, year);
        QCOMPARE(ReaderClock::readerTimeText(yy + "0525155341", pcYear),
                 "05/25/" + year + "  15:53:41");
    }

    void readDateTime_data()
    {
        QTest::addColumn<int>("pcYear");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("99/05/25 15:53:41, year 99")
            << 1999 << QByteArray("990525155341\r") << "05/25/1999  15:53:41";
        QTest::newRow("year 00") << 1999 << QByteArray("000101000000\r") << "01/01/2000  00:00:00";
        QTest::newRow("year 20 read in 2026")
            << 2026 << QByteArray("200229120000\r") << "02/29/2020  12:00:00";
        QTest::newRow("year 26 read in 2026")
            << 2026 << QByteArray("260525155341\r") << "05/25/2026  15:53:41";
        QTest::newRow("year 99 read in 2026")
            << 2026 << QByteArray("991231235959\r") << "12/31/1999  23:59:59";
        // A year that is not two digits has no century to add: it is shown as it came.
        QTest::newRow("no answer: empty fields") << 2026 << QByteArray() << "//  ::";
        QTest::newRow("one year digit") << 2026 << QByteArray("9\r") << "//9  ::";
        QTest::newRow("year not digits")
            << 2026 << QByteArray("A70525155341\r") << "05/25/A7  15:53:41";
        QTest::newRow("short answer") << 2026 << QByteArray("9905\r") << "05//1999  ::";
        QTest::newRow("short answer without CR")
            << 2026 << QByteArray("99052515") << "05/25/1999  15::";
        QTest::newRow("after the twelfth ignored")
            << 2026 << QByteArray("990525155341XY\r") << "05/25/1999  15:53:41";
    }
    void readDateTime()
    {
        QFETCH(int, pcYear);
        QFETCH(QByteArray, answer);
        QFETCH(QString, shown);
        fixPcClock(QDateTime(QDate(pcYear, 5, 25), QTime(15, 53, 41)));
        f->reader.setReply("t", Reply{answer});

        f->click("Command6");

        QCOMPARE(settledWire(*f, 4), QByteArray("V\rt\r"));
        QCOMPARE(label("Label10"), shown);
        QVERIFY(f->prompts.boxes.isEmpty());
        QVERIFY(!f->comm1.portOpen());
    }

    // A reader that answers "t" the moment it arrives keeps its whole answer, even when the
    // program is held up for a moment (here 20 ms) in emptying the input: it is emptied before
    // the request, not after it.
    void answerKeptWhenEmptyingTheInputIsSlow()
    {
        fixPcClock(QDateTime(QDate(2026, 5, 25), QTime(15, 53, 41)));
        f->reader.setAnswerDelay("t", 0);
        slowInputFlush = true;
        f->click("Command6");
        slowInputFlush = false;
        QCOMPARE(label("Label10"), QString("12/31/1999  23:59:59"));
        QVERIFY(f->prompts.boxes.isEmpty());
    }

    void setDateTime_data()
    {
        QTest::addColumn<bool>("afterATick");
        QTest::addColumn<QDateTime>("pcTime");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("shown");
        QTest::newRow("from the clock label after a tick")
            << true << may25 << QByteArray("+9905251553411\r") << "05/25/1999  15:53:41";
        QTest::newRow("before the first tick, from the PC clock")
            << false << may25 << QByteArray("+9905251553411\r") << "05/25/1999  15:53:41";
        QTest::newRow("this century's date read back as set")
            << false << QDateTime(QDate(2026, 5, 25), QTime(15, 53, 41))
            << QByteArray("+2605251553411\r") << "05/25/2026  15:53:41";
    }
    void setDateTime()
    {
        QFETCH(bool, afterATick);
        QFETCH(QDateTime, pcTime);
        QFETCH(QByteArray, command);
        QFETCH(QString, shown);
        fixPcClock(pcTime);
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
        QCOMPARE(settledWire(*f, 19), "V\r" + command + "t\r");
        QCOMPARE(f->reader.clock(), command.mid(1, 12));
        QCOMPARE(label("Label10"), shown);
        if (!afterATick)
            QCOMPARE(label("Label8"), shown);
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
