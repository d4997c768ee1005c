// Each test owns its line: a program that outlives its reader (a test that failed before it
// ended the program, a step still under way after the reader hung up) finds nothing under the
// reader's path, though the system may by then have given its pseudo-terminal's number to
// another test's reader.
#include "cli/reader_command.h"
#include "support/reader_line.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

class TestOwnLine : public QObject
{
    Q_OBJECT

private slots:
    void goneReadersPathReachesNoOtherReader_data()
    {
        QTest::addColumn<bool>("hungUp");
        QTest::newRow("the reader ended") << false;
        QTest::newRow("the reader hung up") << true;
    }
    void goneReadersPathReachesNoOtherReader()
    {
        QFETCH(bool, hungUp);
        QString oldPath, oldPty;
        std::optional<SimulatedReader> gone;
        gone.emplace();
        oldPath = gone->devicePath();
        oldPty = gone->ptyPath();
        QVERIFY(QFileInfo(oldPath).canonicalFilePath() == oldPty);
        if (hungUp) {
            gone->hangUp();
            QTRY_VERIFY(!QFileInfo::exists(oldPath));
        } else {
            gone.reset();
        }
        // The next reader is usually given the number just freed.
        SimulatedReader next;
        QVERIFY(next.devicePath() != oldPath);

        // A late zr-reader on the old path, and a late open in this process.
        QProcess late;
        late.start(QStringLiteral(ZR_READER_PROGRAM), {"--port", oldPath, "read-clock"});
        QVERIFY(late.waitForFinished(30000));
        QCOMPARE(late.exitCode(), ExitStatus::portUnavailable);
        QtSerialPort port([&oldPath](int) { return oldPath; });
        QVERIFY(!port.setPortOpen(true));
        QVERIFY(!next.waitForReceived(1, 200));

        // Where the number was reused, the pseudo-terminal's own name reaches the new reader:
        // that is what the path of the reader's own keeps a late program from.
        if (next.ptyPath() == oldPty) {
            const int fd = ::open(qPrintable(oldPty), O_WRONLY | O_NOCTTY);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "t\r", 2), ssize_t(2));
            ::close(fd);
            QVERIFY(next.waitForReceived(2));
            QCOMPARE(next.received(), QByteArray("t\r"));
        }
    }
};

QTEST_GUILESS_MAIN(TestOwnLine)
#include "tst_own_line.moc"
