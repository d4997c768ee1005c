// A port another program holds, by each convention serial programs keep, is left alone by the
// window, zr-reader and the probe: the holder is named and nothing reaches the reader. A port
// this program holds is kept from the others.
#include "cli/port_lines.h"
#include "cli/reader_command.h"
#include "operations/reader_probe.h"
#include "support/operation_checks.h"
#include "support/reader_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <unistd.h>

using namespace ReaderTexts;

namespace
{

enum class Holder {
    FlockCommand,
    OwnFlock,
    LiveLockFile,
    StaleLockFile,
    LockFileBeingWritten,
    OpenWithoutLock
};
enum class Program { Window, ZrReader, Probe };

} // namespace

Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(Program)

namespace
{

// The folder the system's serial programs keep their lock files in; empty when this user may
// not write there.
QString systemLockFolder()
{
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        const QFileInfo info(QString::fromLatin1(folder));
        if (info.isDir() && info.isWritable())
            return info.absoluteFilePath();
    }
    return {};
}

// The lock file a program names after the device path it was given, as Qt does: "LCK..pts_3"
// for /dev/pts/3, "LCK.._tmp_x_line" for /tmp/x/line.
QString lockFileFor(const QString& device)
{
    QString name = device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device;
    return systemLockFolder() + QStringLiteral("/LCK..") + name.replace('/', '_');
}

// A child process of the test holding the device in one way, and the lock file written for it
// (a file of the test's own device: removed at the end).
struct HeldPort {
    QProcess process;
    QString lockFile;
    QString name; // as the programs name it: "perl, process 1234"

    // A group of its own: flock(1) runs its command as a child, which would outlive flock and
    // keep the device held after the test.
    HeldPort()
    {
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    }

    ~HeldPort()
    {
        if (process.state() != QProcess::NotRunning) {
            const auto group = static_cast<pid_t>(process.processId());
            ::kill(-group, SIGTERM);
            if (!process.waitForFinished(10000))
                ::kill(-group, SIGKILL);
        }
        if (!lockFile.isEmpty())
            QFile::remove(lockFile);
    }

    // Starts `program` and waits until it says it holds the device.
    bool startAndWaitForHold(const QString& program, const QStringList& arguments)
    {
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return false;
        while (!process.readAllStandardOutput().contains("held")) {
            if (!process.waitForReadyRead(10000))
                return false;
        }
        return true;
    }

    // The classic lock file: the holder's process id alone, in ten characters.
    void writeClassicLockFile(const QString& device, qint64 pid)
    {
        lockFile = lockFileFor(device);
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        file.write(QByteArray::number(pid).rightJustified(10) + '\n');
    }

    void start(Holder holder, const QString& device)
    {
        switch (holder) {
        case Holder::FlockCommand:
            QVERIFY(startAndWaitForHold("flock", {device, "sh", "-c", "echo held; exec sleep 60"}));
            name = QStringLiteral("flock, process %1").arg(process.processId());
            break;
        case Holder::OwnFlock:
            QVERIFY(startAndWaitForHold(
                "perl", {"-e",
                         "use Fcntl ':flock'; open(my $f, '+<', $ARGV[0]) or die $!;"
                         "flock($f, LOCK_EX | LOCK_NB) or die $!; $| = 1; print \"held\\n\";"
                         "sleep 60",
                         device}));
            name = QStringLiteral("perl, process %1").arg(process.processId());
            break;
        case Holder::LiveLockFile:
            process.start("sleep", {"60"});
            QVERIFY(process.waitForStarted(10000));
            writeClassicLockFile(device, process.processId());
            name = QStringLiteral("sleep, process %1").arg(process.processId());
            break;
        case Holder::StaleLockFile: {
            QProcess gone;
            gone.start("true", {});
            QVERIFY(gone.waitForStarted(10000));
            const qint64 pid = gone.processId();
            QVERIFY(gone.waitForFinished(10000));
            writeClassicLockFile(device, pid);
            break;
        }
        case Holder::LockFileBeingWritten:
            // Qt makes its lock file and locks it before writing it: caught in between.
            lockFile = lockFileFor(device);
            QVERIFY(QFile(lockFile).open(QIODevice::WriteOnly | QIODevice::NewOnly));
            QVERIFY(
                startAndWaitForHold("flock", {lockFile, "sh", "-c", "echo held; exec sleep 60"}));
            name = QStringLiteral("flock, process %1").arg(process.processId());
            break;
        case Holder::OpenWithoutLock:
            process.setStandardInputFile(device);
            process.start("sleep", {"60"});
            QVERIFY(process.waitForStarted(10000));
            name = QStringLiteral("sleep, process %1").arg(process.processId());
            break;
        }
    }
};

struct Run {
    int status = -1;
    QByteArray out, errors;
};

Run runZrReader(const QStringList& arguments)
{
    QProcess program;
    program.start(QStringLiteral(ZR_READER_PROGRAM), arguments);
    Run run;
    if (!program.waitForFinished(30000))
        return run;
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = program.readAllStandardOutput();
    run.errors = program.readAllStandardError();
    return run;
}

} // namespace

class TestPortHolders : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    void initTestCase()
    {
        if (systemLockFolder().isEmpty())
            QSKIP("The system's lock folder is not writable for this user");
    }

    // Each holder against each program. A lock file whose process is gone holds nothing: the
    // port is used, and the file goes. A live one stays.
    void heldPortIsLeftAlone_data()
    {
        QTest::addColumn<Holder>("holder");
        QTest::addColumn<Program>("program");
        const std::pair<const char*, Holder> holders[] = {
            {"flock(1) holding the device", Holder::FlockCommand},
            {"a program taking an flock itself", Holder::OwnFlock},
            {"a classic lock file of a running program", Holder::LiveLockFile},
            {"a classic lock file of a program gone", Holder::StaleLockFile},
            {"a lock file being written", Holder::LockFileBeingWritten},
            {"the device open without any lock", Holder::OpenWithoutLock},
        };
        const std::pair<const char*, Program> programs[] = {
            {"the window", Program::Window},
            {"zr-reader", Program::ZrReader},
            {"the probe", Program::Probe},
        };
        for (const auto& [holderName, holder] : holders) {
            for (const auto& [programName, program] : programs)
                QTest::addRow("%s, %s", holderName, programName) << holder << program;
        }
    }
    void heldPortIsLeftAlone()
    {
        QFETCH(Holder, holder);
        QFETCH(Program, program);
        WindowFixture f;
        const QString device = f.reader.devicePath();
        HeldPort held;
        held.start(holder, device);
        if (QTest::currentTestFailed())
            return;
        const QByteArray lockFile =
            held.lockFile.isEmpty() ? QByteArray() : contents(held.lockFile);
        const bool busy = holder != Holder::StaleLockFile;
        const QString detail =
            QStringLiteral("Device: %1\rReason: The device is in use by another program (%2).")
                .arg(device, held.name);

        switch (program) {
        case Program::Window:
            f.click("Command1"); // Identify
            if (busy) {
                QCOMPARE(f.prompts.texts(), QStringList{cannotOpen});
                QCOMPARE(f.prompts.boxes.first().detail, detail);
            } else {
                QCOMPARE(f.prompts.texts(), QStringList());
                QCOMPARE(f.control<QLineEdit>("Text1")->text(),
                         QString::fromLatin1(identificationLine));
            }
            break;
        case Program::ZrReader: {
            const Run run = runZrReader({"--port", device, "identify"});
            QCOMPARE(run.status, busy ? ExitStatus::portUnavailable : ExitStatus::done);
            QCOMPARE(run.errors, busy ? consoleLines(cannotOpen + '\r' + detail) : QByteArray());
            QCOMPARE(run.out, busy ? QByteArray() : identificationLine + '\n');
            break;
        }
        case Program::Probe: {
            QtSerialPort own;
            ReaderProbe::Prober prober(own);
            const ReaderProbe::Probed probed{{0, {device, {}, {}, {}, {}}, {}},
                                             prober.probe(device)};
            if (busy)
                QCOMPARE(probedLine(probed).split('\t').last(), "busy: " + held.name.toLocal8Bit());
            else
                QCOMPARE(probed.answer.kind, ReaderProbe::Answer::Kind::Reader);
            break;
        }
        }
        // Identify asks twice; the probe asks "V", then "w" as Read does.
        const QByteArray asked = program == Program::Probe ? "V\rw\r" : "V\rV\r";
        QCOMPARE(settledWire(f.reader, busy ? 0 : int(asked.size())), busy ? QByteArray() : asked);
        // The running program's lock file is its own to remove; a stale one went with the open.
        if (holder == Holder::LiveLockFile || holder == Holder::LockFileBeingWritten)
            QCOMPARE(contents(held.lockFile), lockFile);
        if (holder == Holder::StaleLockFile)
            QVERIFY(!QFileInfo::exists(held.lockFile));
    }

    // While zr-reader (or another port of this process) holds the port, programs that keep off
    // a port by its flock are refused it; once it is released, they get it.
    void heldPortRefusesFlock_data()
    {
        QTest::addColumn<bool>("zrReader");
        QTest::newRow("zr-reader uploading") << true;
        QTest::newRow("a port open in this process") << false;
    }
    void heldPortRefusesFlock()
    {
        QFETCH(bool, zrReader);
        ReaderLine line;
        const QString device = line.reader.devicePath();
        const QStringList tryFlock{"--nonblock", device, "true"};
        QProcess upload;
        if (zrReader) {
            line.reader.setRecords(numberedRecords(100));
            line.reader.setAnswerDelay("l", 20);
            upload.start(QStringLiteral(ZR_READER_PROGRAM),
                         {"--port", device, "upload", folder.filePath("held.txt")});
            QVERIFY(line.reader.waitForReceived(QByteArray("V\rlr\rl\r").size(), 10000));
        } else {
            QVERIFY(line.comm1.setPortOpen(true));
        }
        QCOMPARE(QProcess::execute("flock", tryFlock), 1);

        if (zrReader) {
            ::kill(static_cast<pid_t>(upload.processId()), SIGTERM);
            QVERIFY(upload.waitForFinished(10000));
        } else {
            line.comm1.setPortOpen(false);
        }
        QCOMPARE(QProcess::execute("flock", tryFlock), 0);
    }

    // Two zr-readers started at once on one port: one gets it, the other is told it is busy,
    // with the first named, and sends nothing.
    void twoStartedAtOnce()
    {
        for (int round = 0; round < 5; ++round) {
            ReaderLine line;
            // Whichever gets the port holds it a second at least: the other, however late it
            // starts, cannot come after the port is free again.
            line.reader.setRecords(numberedRecords(50));
            line.reader.setAnswerDelay("l", 20);
            QProcess first, second;
            const QString device = line.reader.devicePath();
            first.start(QStringLiteral(ZR_READER_PROGRAM),
                        {"--port", device, "upload", folder.filePath("first.txt")});
            second.start(QStringLiteral(ZR_READER_PROGRAM),
                         {"--port", device, "upload", folder.filePath("second.txt")});
            const qint64 pids[] = {first.processId(), second.processId()};
            QVERIFY(first.waitForFinished(30000));
            QVERIFY(second.waitForFinished(30000));
            const bool firstWon = first.exitCode() == ExitStatus::done;
            QProcess& winner = firstWon ? first : second;
            QProcess& loser = firstWon ? second : first;
            const qint64 winnerPid = pids[firstWon ? 0 : 1];
            QCOMPARE(winner.exitCode(), ExitStatus::done);
            QCOMPARE(loser.exitCode(), ExitStatus::portUnavailable);
            QCOMPARE(loser.readAllStandardError(),
                     consoleLines(cannotOpen + QStringLiteral("\rDevice: %1\rReason: The device is "
                                                              "in use by another program "
                                                              "(zr-reader, process %2).")
                                                   .arg(device)
                                                   .arg(winnerPid)));
            QCOMPARE(line.reader.received().count("V\r"), 1);
        }
    }
};

QTEST_MAIN(TestPortHolders)
#include "tst_port_holders.moc"
