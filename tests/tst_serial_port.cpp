// The serial component against a simulated reader on a pseudo-terminal.
#include "link/qt_serial_port.h"
#include "support/simulated_reader.h"

#include <QSignalSpy>
#include <QTest>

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
            return number == 1 ? device : QStringLiteral("/dev/zr-test-no-such-device");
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
