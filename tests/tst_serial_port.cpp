// The serial component against a simulated reader on a pseudo-terminal.
#include "support/reader_line.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#ifdef __GLIBC__
#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal sends at once, so waiting until the system has sent everything cannot be
// seen from its far end. Instead this watches every wait for the output to drain on its way to
// the system's own, and notes the speed the port is set to at that moment.
// A drain can also be made to hang, as on a stalled USB adapter, until the test lets it go or
// the output is dropped (tcflush), which ends a driver's wait; what is dropped is noted.
namespace
{
QList<speed_t> drainedAt;
std::mutex stallMutex;
std::condition_variable stallReleased;
bool stallDrain = false;
QList<int> flushedQueues;
} // namespace

extern "C" int tcdrain(int fd)
{
    using Drain = int (*)(int);
    static const auto systemDrain = reinterpret_cast<Drain>(::dlsym(RTLD_NEXT, "tcdrain"));
    termios settings{};
    drainedAt << (::tcgetattr(fd, &settings) == 0 ? ::cfgetospeed(&settings) : speed_t(0));
    std::unique_lock<std::mutex> lock(stallMutex);
    stallReleased.wait(lock, [] { return !stallDrain; });
    return systemDrain(fd);
}

extern "C" int tcflush(int fd, int queue)
{
    using Flush = int (*)(int, int);
    static const auto systemFlush = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, "tcflush"));
    {
        std::lock_guard<std::mutex> lock(stallMutex);
        flushedQueues << queue;
        if (queue == TCOFLUSH || queue == TCIOFLUSH)
            stallDrain = false;
    }
    stallReleased.notify_all();
    return systemFlush(fd, queue);
}

namespace
{
void releaseStalledDrains()
{
    {
        std::lock_guard<std::mutex> lock(stallMutex);
        stallDrain = false;
    }
    stallReleased.notify_all();
}
} // namespace
#endif

class TestSerialPort : public QObject
{
    Q_OBJECT

    static QByteArray allByteValues()
    {
        QByteArray bytes;
        for (int value = 0; value < 256; ++value)
            bytes += char(value);
        return bytes;
    }

    std::unique_ptr<SimulatedReader> reader;
    std::unique_ptr<QtSerialPort> port;

#ifdef __GLIBC__
    // The speed of the device behind port 1, as another program sees it: through the reader's
    // own descriptor, since the port holds the device exclusive while it is open.
    speed_t speedOfDevice()
    {
        const termios settings = reader->lineSettings();
        return ::cfgetospeed(&settings);
    }
    void setSpeedOfDevice(speed_t speed)
    {
        termios settings = reader->lineSettings();
        ::cfsetspeed(&settings, speed);
        reader->setLineSettings(settings);
    }
#endif

    void openPort1()
    {
        port->setCommPort(1);
        QVERIFY(port->setSettings("9600,N,8,1"));
        QVERIFY2(port->setPortOpen(true), qPrintable(port->errorString()));
    }

private slots:
    void init()
    {
        reader = std::make_unique<SimulatedReader>();
        reader->setSilent(true);
        const QString device = reader->devicePath();
        port = std::make_unique<QtSerialPort>([device](int number) {
            return number == 1 ? device : QString::fromLatin1(ReaderLine::missingDevice);
        });
    }
    void cleanup()
    {
        port.reset();
        reader.reset();
    }

    void settings_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the reader's line") << "9600,N,8,1" << true;
        QTest::newRow("even parity, 7 bits, 2 stops") << "19200,E,7,2" << true;
        QTest::newRow("unknown parity") << "9600,X,8,1" << false;
        QTest::newRow("nine data bits") << "9600,N,9,1" << false;
        QTest::newRow("no speed") << ",N,8,1" << false;
        QTest::newRow("not settings at all") << "fast" << false;
    }
    void settings()
    {
        QFETCH(QString, settings);
        QFETCH(bool, accepted);
        QCOMPARE(port->setSettings(settings), accepted);
    }

    void commandWrittenJustBeforeCloseGoesOut()
    {
        openPort1();
        const QByteArray command = allByteValues().repeated(16);
        port->output(command);
        port->setPortOpen(false);
        QVERIFY(reader->waitForReceived(command.size()));
        QCOMPARE(reader->received(), command);
    }

    // Closing puts back the settings the device had before it was opened; the command's last
    // bytes must have left at the line's speed before that.
    void closeWaitsForTheLineBeforeSettingsGoBack()
    {
#ifdef __GLIBC__
        setSpeedOfDevice(B1200);
        openPort1();
        QCOMPARE(speedOfDevice(), speed_t(B9600));
        drainedAt.clear();
        port->output("s1\r");
        port->setPortOpen(false);
        QCOMPARE(drainedAt, QList<speed_t>{B9600});
        QCOMPARE(speedOfDevice(), speed_t(B1200));
        QVERIFY(reader->waitForReceived(3));
        QCOMPARE(reader->received(), QByteArray("s1\r"));
#else
        QSKIP("watching the drain needs the GNU C library");
#endif
    }

    // A device that never finishes sending (a stalled adapter) holds the close no longer than
    // the unsent bytes need and a second more; then what is left is dropped and the port closed.
    void closeGivesUpOnADrainThatNeverEnds()
    {
#ifdef __GLIBC__
        openPort1();
        port->output("s1\r");
        {
            std::lock_guard<std::mutex> lock(stallMutex);
            stallDrain = true;
            flushedQueues.clear();
        }
        QElapsedTimer took;
        took.start();
        port->setPortOpen(false);
        const qint64 waited = took.elapsed();
        std::unique_lock<std::mutex> lock(stallMutex);
        const QList<int> flushed = flushedQueues;
        lock.unlock();
        releaseStalledDrains();
        QVERIFY(!port->portOpen());
        QVERIFY2(waited >= 900 && waited < 5000, qPrintable(QString::number(waited)));
        QVERIFY(flushed.contains(TCOFLUSH));
        // The port opens again at once.
        openPort1();
        QVERIFY(port->portOpen());
#else
        QSKIP("stalling the drain needs the GNU C library");
#endif
    }

    void everyByteValueArrivesUnchanged()
    {
        openPort1();
        port->setInputLen(1);
        reader->send(allByteValues());
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (port->inBufferCount() > 0)
                    got += port->input();
                return got.size() >= 256;
            }(),
            5000);
        QCOMPARE(got, allByteValues());
    }

    // A reader at the line's pace with reading ahead off: the port wakes once, not per byte, and
    // every byte still comes out in order, those the system held included; on again, the next
    // bytes wake it again.
    void bytesWaitInTheSystemWhileNotReadingAhead()
    {
        openPort1();
        reader->setLinePace(true);
        QSignalSpy wakes(port.get(), &SerialPort::received);
        reader->send("A");
        QVERIFY(wakes.wait(5000));
        port->setReadingAhead(false);
        const QByteArray line = "the rest of the line\r\n";
        reader->send(line);
        QTest::qWait(int(line.size() * 3)); // three times the line's own pace
        QVERIFY2(wakes.size() <= 2, qPrintable(QString::number(wakes.size())));
        port->setReadingAhead(true);
        QCOMPARE(port->input(), "A" + line);

        wakes.clear();
        reader->send("B");
        QVERIFY(wakes.wait(5000));
        QCOMPARE(port->input(), QByteArray("B"));
    }

    void clearingInputDropsWhatTheSystemStillHolds()
    {
        openPort1();
        reader->send("first");
        QTRY_COMPARE(port->inBufferCount(), 5);
        // These arrive while nobody runs the event loop: only the system holds them.
        reader->send("second");
        QTest::qSleep(100);
        port->clearInBuffer();
        QCOMPARE(port->inBufferCount(), 0);
        QTest::qWait(100);
        QCOMPARE(port->inBufferCount(), 0);
    }

    // The system says the line is readable; before Qt reads it, the input is cleared. Qt then
    // reads nothing and reports that as an error, with whatever code the last failed call
    // left behind (EAGAIN makes it a resource error, and Qt stops watching the line). The
    // device is still there: the port stays open, nothing is reported lost, and the next
    // bytes still wake a wait.
    void inputClearedBeforeQtReadsIsNoLoss_data()
    {
        QTest::addColumn<int>("staleErrno");
        QTest::newRow("read error") << 0;
        QTest::newRow("resource error") << EAGAIN;
    }
    void inputClearedBeforeQtReadsIsNoLoss()
    {
        QFETCH(int, staleErrno);
        openPort1();
        port->setInputLen(0);
        QSignalSpy lost(port.get(), &SerialPort::lost);
        reader->send("first");
        // Only the system holds the bytes: the event loop has not run since.
        QTest::qSleep(100);
        // A posted call runs in the same pass of the event loop that finds the line readable,
        // before Qt's own handler reads it.
        QMetaObject::invokeMethod(
            this,
            [&] {
                port->clearInBuffer();
                errno = staleErrno;
            },
            Qt::QueuedConnection);
        QTest::qWait(100);
        QCOMPARE(lost.count(), 0);
        QVERIFY(port->portOpen());
        QCOMPARE(port->inBufferCount(), 0);

        QSignalSpy received(port.get(), &SerialPort::received);
        reader->send("second");
        QVERIFY(received.wait(2000));
        QTRY_COMPARE(port->inBufferCount(), 6);
        QCOMPARE(port->input(), QByteArray("second"));
        QCOMPARE(lost.count(), 0);
    }

    void openFailures()
    {
        port->setCommPort(2);
        QVERIFY(!port->setPortOpen(true));
        QVERIFY(!port->portOpen());
        QVERIFY(!port->errorString().isEmpty());

        // A second open of a port in use fails and leaves the holder undisturbed.
        openPort1();
        QVERIFY(!port->setPortOpen(true));
        QVERIFY(port->portOpen());
        port->output("still here\r");
        QVERIFY(reader->waitForReceived(11));
        QCOMPARE(reader->received(), QByteArray("still here\r"));
    }

    void vanishedDeviceIsClosedAndReportedOnce()
    {
        openPort1();
        QSignalSpy lost(port.get(), &SerialPort::lost);
        reader->hangUp();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!port->portOpen());
        QCOMPARE(port->inBufferCount(), 0);
        port->output("ignored\r");
        QTest::qWait(200);
        QCOMPARE(lost.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
