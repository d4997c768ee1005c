// A port another program holds, by each convention serial programs keep, is left alone by the
// window, zr-reader and the probe: the holder is named and nothing reaches the reader. A port
// this program holds is kept from the others.
#include "cli/port_lines.h"
#include "cli/reader_command.h"
#include "link/lock_paths.h"
#include "operations/reader_probe.h"
#include "support/operation_checks.h"
#include "support/program_run.h"
#include "support/reader_texts.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ReaderTexts;

namespace
{

enum class Holder {
    FlockCommand,
    OwnFlock,
    LiveLockFile,
    StaleLockFile,
    QtLockFile,
    ReusedQtLockFile,
    QtLockFileOfEarlierBoot,
    LockFileBeingWritten,
    OpenWithoutLock
};
enum class Program { Window, ZrReader, Probe };
// What the test puts at the device's lock path.
enum class LockPath {
    Pipe,
    LinkToZero,
    LinkToLiveLockFile,
    Folder,
    Empty,
    Digits,
    RandomBytes,
    MinusOne,
    CutShort
};
// Where a zr-reader is killed before the next run.
enum class Kill { BeforeLockFileWritten, WhileLockFileWritten, DuringUpload };

} // namespace

Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(Program)
Q_DECLARE_METATYPE(LockPath)
Q_DECLARE_METATYPE(Kill)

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

// The lock file Qt makes for the device path it is given: "LCK..ttyUSB0" for /dev/ttyUSB0,
// "LCK..pts_3" for /dev/pts/3, "LCK.._tmp_x_reader" for /tmp/x/reader (a link or not).
QString lockFileFor(const QString& device)
{
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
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

    // Qt's lock file: the process id, the program's name, the host; and where `bootId` is
    // given, this machine's id and that boot's, as Qt 6 writes them.
    void writeQtLockFile(const QString& device, qint64 pid, const QByteArray& program,
                         const QByteArray& bootId = {})
    {
        lockFile = lockFileFor(device);
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        if (bootId.isEmpty())
            file.write(QByteArray::number(pid) + '\n' + program + "\nhost\n");
        else
            file.write(QByteArray::number(pid) + '\n' + program + '\n' +
                       QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() +
                       '\n' + bootId + '\n');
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
        case Holder::QtLockFileOfEarlierBoot:
            // Written in a boot before this one, in a lock folder that outlived the reboot: its
            // process id now runs the very program it names, yet holds nothing.
            process.start("sleep", {"60"});
            QVERIFY(process.waitForStarted(10000));
            writeQtLockFile(device, process.processId(), "sleep",
                            "00000000-0000-4000-8000-000000000000");
            break;
        case Holder::QtLockFile:
        case Holder::ReusedQtLockFile:
            // The second names a program that died without removing its file, whose process
            // id the system has since given to another program.
            process.start("sleep", {"60"});
            QVERIFY(process.waitForStarted(10000));
            writeQtLockFile(device, process.processId(),
                            holder == Holder::QtLockFile ? "sleep" : "zr-utility");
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

// flock's status for the line when it tries a lock of its own and lets it go: 1 when another
// holds one. It locks the reader's descriptor of the program's end, handed to it: opening the
// device again would be refused while a program holds it exclusive, to all but root.
int flockOfTheLine(const SimulatedReader& reader)
{
    QProcess flock;
    const int line = reader.programEnd();
    flock.setChildProcessModifier([line] {
        if (line == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(line, 3);
    });
    flock.start("sh", {"-c", "flock --nonblock 3 && flock --unlock 3"});
    if (!flock.waitForFinished(10000) || flock.exitStatus() != QProcess::NormalExit)
        return -1;
    return flock.exitCode();
}

// Something at a device's lock path, removed at the end whatever it is.
struct PlacedLockPath {
    QString path;
    QProcess live; // the program a link's lock file names

    ~PlacedLockPath()
    {
        if (live.state() != QProcess::NotRunning) {
            live.kill();
            live.waitForFinished(10000);
        }
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir().rmdir(path);
        else
            QFile::remove(path);
        QFile::remove(path + ".target");
    }

    // A regular file holding `bytes`, last written long ago: no program is writing it.
    void writeOld(const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                 QFileDevice::FileModificationTime));
    }

    void place(LockPath kind)
    {
        switch (kind) {
        case LockPath::Pipe:
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
            break;
        case LockPath::LinkToZero:
            QVERIFY(QFile::link("/dev/zero", path));
            break;
        case LockPath::LinkToLiveLockFile: {
            // A well-formed lock file of a running program, reached through a link.
            live.start("sleep", {"60"});
            QVERIFY(live.waitForStarted(10000));
            QFile target(path + ".target");
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            target.write(QByteArray::number(live.processId()).rightJustified(10) + '\n');
            target.close();
            QVERIFY(QFile::link(path + ".target", path));
            break;
        }
        case LockPath::Folder:
            QVERIFY(QDir().mkdir(path));
            break;
        case LockPath::Empty:
            writeOld({});
            break;
        case LockPath::Digits:
            writeOld(QByteArray(1 << 20, '7'));
            break;
        case LockPath::RandomBytes: {
            QByteArray bytes(4096, Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(QRandomGenerator::global()->bounded(256));
            writeOld(bytes);
            break;
        }
        case LockPath::MinusOne:
            writeOld("-1\n");
            break;
        case LockPath::CutShort:
            // Qt's format cut before the end of the process id's line.
            writeOld("12");
            break;
        }
    }
};

// What a program said about a port it refused, each in its own words: the window's box, the
// messages of zr-reader (with status 3) and the probe's line, which names a holder alone.
void expectRefusal(Program program, WindowFixture& f, const QString& reason,
                   const QString& probeSays = {})
{
    const QString device = f.reader.devicePath();
    const QString detail = QStringLiteral("Device: %1\rReason: %2").arg(device, reason);
    switch (program) {
    case Program::Window:
        f.click("Command1");
        QCOMPARE(f.prompts.texts(), QStringList{cannotOpen});
        QCOMPARE(f.prompts.boxes.first().detail, detail);
        break;
    case Program::ZrReader: {
        const ProgramRun run = runZrReader({"--port", device, "identify"});
        QCOMPARE(run.status, ExitStatus::portUnavailable);
        QCOMPARE(run.errors, consoleLines(cannotOpen + '\r' + detail));
        QCOMPARE(run.out, QByteArray());
        break;
    }
    case Program::Probe: {
        QtSerialPort own;
        ReaderProbe::Prober prober(own);
        const ReaderProbe::Probed probed{{0, {device, {}, {}, {}, {}}, {}}, prober.probe(device)};
        QCOMPARE(probedLine(probed, ReaderOutput::AsSent).split('\t').last(),
                 "busy: " + (probeSays.isEmpty() ? reason : probeSays).toLocal8Bit());
        break;
    }
    }
}

// A program that uses the port: identify in the window and zr-reader, the probe's questions;
// reached by `device` where one is given, as the user chose it.
void expectUse(Program program, WindowFixture& f, const QString& chosen = {})
{
    const QString device = chosen.isEmpty() ? f.reader.devicePath() : chosen;
    switch (program) {
    case Program::Window:
        f.comm1.setDeviceFor(1, chosen);
        f.click("Command1");
        QCOMPARE(f.prompts.texts(), QStringList());
        QCOMPARE(f.control<QLineEdit>("Text1")->text(), QString::fromLatin1(identificationLine));
        break;
    case Program::ZrReader: {
        const ProgramRun run = runZrReader({"--port", device, "identify"});
        QCOMPARE(run.errors, QByteArray());
        QCOMPARE(run.status, ExitStatus::done);
        QCOMPARE(run.out, identificationLine + '\n');
        break;
    }
    case Program::Probe: {
        QtSerialPort own;
        ReaderProbe::Prober prober(own);
        QCOMPARE(prober.probe(device).kind, ReaderProbe::Answer::Kind::Reader);
        break;
    }
    }
}

QByteArray askedBy(Program program)
{
    // Identify asks twice; the probe asks "V", then "w" as Read does.
    return program == Program::Probe ? "V\rw\r" : "V\rV\r";
}

const std::pair<const char*, Program> programs[] = {
    {"the window", Program::Window},
    {"zr-reader", Program::ZrReader},
    {"the probe", Program::Probe},
};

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
            {"Qt's lock file of a running program", Holder::QtLockFile},
            {"Qt's lock file, its process id now another program's", Holder::ReusedQtLockFile},
            {"Qt's lock file of an earlier boot", Holder::QtLockFileOfEarlierBoot},
            {"a lock file being written", Holder::LockFileBeingWritten},
            {"the device open without any lock", Holder::OpenWithoutLock},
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
        HeldPort held;
        held.start(holder, f.reader.devicePath());
        if (QTest::currentTestFailed())
            return;
        const QByteArray lockFile =
            held.lockFile.isEmpty() ? QByteArray() : contents(held.lockFile);
        const bool stale = holder == Holder::StaleLockFile || holder == Holder::ReusedQtLockFile ||
                           holder == Holder::QtLockFileOfEarlierBoot;
        if (stale)
            expectUse(program, f);
        else
            expectRefusal(
                program, f,
                QStringLiteral("The device is in use by another program (%1).").arg(held.name),
                held.name);
        if (QTest::currentTestFailed())
            return;
        const QByteArray asked = askedBy(program);
        QCOMPARE(settledWire(f.reader, stale ? int(asked.size()) : 0),
                 stale ? asked : QByteArray());
        // The running program's lock file is its own to remove; a stale one went with the open.
        if (holder == Holder::LiveLockFile || holder == Holder::QtLockFile ||
            holder == Holder::LockFileBeingWritten)
            QCOMPARE(contents(held.lockFile), lockFile);
        if (stale)
            QVERIFY(!QFileInfo::exists(held.lockFile));
    }

    // Whatever anyone puts at a lock path, each program answers at once. What is not a lock
    // file (no program following the conventions makes one) refuses the port, naming the path
    // and the way out, and stays; a regular file that names no process, written long ago, is a
    // dead program's: it goes, and the port is used.
    void lockPathOfAnyKind_data()
    {
        QTest::addColumn<LockPath>("kind");
        QTest::addColumn<Program>("program");
        const std::pair<const char*, LockPath> kinds[] = {
            {"a named pipe", LockPath::Pipe},
            {"a link to /dev/zero", LockPath::LinkToZero},
            {"a link to a running program's lock file", LockPath::LinkToLiveLockFile},
            {"a folder", LockPath::Folder},
            {"an empty file", LockPath::Empty},
            {"a megabyte of digits", LockPath::Digits},
            {"random bytes", LockPath::RandomBytes},
            {"-1", LockPath::MinusOne},
            {"a process id cut short", LockPath::CutShort},
        };
        for (const auto& [kindName, kind] : kinds) {
            for (const auto& [programName, program] : programs)
                QTest::addRow("%s, %s", kindName, programName) << kind << program;
        }
    }
    void lockPathOfAnyKind()
    {
        QFETCH(LockPath, kind);
        QFETCH(Program, program);
        WindowFixture f;
        PlacedLockPath placed;
        placed.path = lockFileFor(f.reader.devicePath());
        placed.place(kind);
        if (QTest::currentTestFailed())
            return;
        const bool refused = kind == LockPath::Pipe || kind == LockPath::LinkToZero ||
                             kind == LockPath::LinkToLiveLockFile || kind == LockPath::Folder;

        QElapsedTimer answered;
        answered.start();
        if (refused)
            expectRefusal(program, f,
                          QStringLiteral("The device is locked by %1, which is not a lock file: "
                                         "remove it if no program uses the device.")
                              .arg(placed.path));
        else
            expectUse(program, f);
        if (QTest::currentTestFailed())
            return;
        // The port is checked in a few milliseconds and zr-reader starts in a few dozen; a pipe
        // or a device once held them until killed. The bound tells a hang from an answer on a
        // machine busy with the whole suite.
        QVERIFY2(answered.elapsed() < 5000, qPrintable(QString::number(answered.elapsed())));
        const QByteArray asked = askedBy(program);
        QCOMPARE(settledWire(f.reader, refused ? 0 : int(asked.size())),
                 refused ? QByteArray() : asked);
        const QFileInfo left(placed.path);
        QCOMPARE(left.exists() || left.isSymLink(), refused);
    }

    // A device reached by a path too long to name a lock file after (the name would pass the
    // 255 bytes a file's name may have) is locked, by each program, under the device's own
    // name, and used.
    void longPathToTheDevice_data()
    {
        QTest::addColumn<Program>("program");
        for (const auto& [programName, program] : programs)
            QTest::newRow(programName) << program;
    }
    void longPathToTheDevice()
    {
        QFETCH(Program, program);
        WindowFixture f;
        const QString path = folder.filePath(QStringLiteral("%1/%2/%3/reader")
                                                 .arg(int(program))
                                                 .arg(QString(120, 'a'), QString(120, 'b')));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(QFile::link(f.reader.devicePath(), path));
        QVERIFY(LockPaths::fileName(path).size() > 255);
        expectUse(program, f, path);
        if (QTest::currentTestFailed())
            return;
        const QByteArray asked = askedBy(program);
        QCOMPARE(settledWire(f.reader, int(asked.size())), asked);
    }

    // A device whose own name is too long to name a lock file after cannot be held by the
    // conventions: it is refused as such, not as a device in use.
    void deviceNamedTooLongForALockFile()
    {
        if (::geteuid() != 0)
            QSKIP("making a device node needs root");
        const QString device = folder.filePath(QString(150, 'a') + '/' + QString(150, 'b'));
        QVERIFY(QDir().mkpath(QFileInfo(device).path()));
        // A terminal works only inside its own file system: the null device stands in.
        QCOMPARE(::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
        const ProgramRun run = runZrReader({"--port", device, "identify"});
        QCOMPARE(run.status, ExitStatus::portUnavailable);
        QCOMPARE(run.errors,
                 consoleLines(cannotOpen + "\rDevice: " + device +
                              "\rReason: The device's name is too long to name its lock file "
                              "after (at most 250 bytes, /dev/ not counted)."));
    }

    // A device that is not there is told as such, though a running program holds a lock file
    // for its path (as Qt does for a moment while another program tries the same path).
    void missingDeviceWithALiveLockFile()
    {
        const QString device = folder.filePath(QStringLiteral("no-such-device"));
        HeldPort held;
        held.writeQtLockFile(device, QCoreApplication::applicationPid(), "tst_port_holders");
        if (QTest::currentTestFailed())
            return;
        const ProgramRun run = runZrReader({"--port", device, "identify"});
        QCOMPARE(run.status, ExitStatus::portUnavailable);
        QCOMPARE(run.errors, consoleLines(cannotOpen + "\rDevice: " + device +
                                          "\rReason: No such file or directory"));
        QVERIFY(QFileInfo::exists(held.lockFile));
    }

    // A zr-reader killed at any moment leaves nothing that keeps the next run off the port:
    // killed once its lock file is made but before it is written (empty, for a moment like one
    // being written), in the middle of writing it (cut short), or during an upload (naming a
    // process that is gone).
    void killedRunLeavesThePortFree_data()
    {
        QTest::addColumn<Kill>("kill");
        QTest::newRow("before its lock file is written") << Kill::BeforeLockFileWritten;
        QTest::newRow("while its lock file is written") << Kill::WhileLockFileWritten;
        QTest::newRow("during an upload") << Kill::DuringUpload;
    }
    void killedRunLeavesThePortFree()
    {
        QFETCH(Kill, kill);
        ReaderLine line;
        const QString device = line.reader.devicePath();
        // Named after the device itself, whatever path reached it.
        const QString lockFile = lockFileFor(QFileInfo(device).canonicalFilePath());
        line.reader.setRecords(numberedRecords(50));
        line.reader.setAnswerDelay("l", 20);
        {
            StartedProgram killed;
            ProgramOptions options;
            options.reader = &line.reader;
            if (kill == Kill::DuringUpload) {
                startZrReader(killed, {"upload", folder.filePath("killed.txt")}, options);
                QVERIFY(line.reader.waitForReceived(QByteArray("V\rlr\rl\r").size(), 10000));
                killed.process.kill();
            } else {
                // Qt makes the file, takes its flock, then writes it: killed at the flock, the
                // file stays empty and unlocked; killed at the write, half of it is there.
                options.environment = QStringList{
                    "LD_PRELOAD=" ZR_KILL_AT,
                    kill == Kill::BeforeLockFileWritten ? "ZR_KILL_AT=flock 1"
                                                        : "ZR_KILL_AT=write 1",
                    "ZR_KILL_IN=" + QFileInfo(QFileInfo(lockFile).path()).canonicalFilePath()};
                startZrReader(killed, {"identify"}, options);
            }
            QVERIFY(killed.process.waitForFinished(10000));
            QVERIFY(killed.killed());
        }
        // The run left its lock file behind, as a crash would.
        QVERIFY(QFileInfo::exists(lockFile));
        if (kill == Kill::BeforeLockFileWritten)
            QCOMPARE(contents(lockFile), QByteArray());
        line.reader.clearReceived();

        const ProgramRun next = runZrReader({"--port", device, "identify"});
        QCOMPARE(next.errors, QByteArray());
        QCOMPARE(next.status, ExitStatus::done);
        QCOMPARE(settledWire(line.reader, 4), QByteArray("V\rV\r"));
        QVERIFY(!QFileInfo::exists(lockFile));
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
        StartedProgram upload;
        if (zrReader) {
            line.reader.setRecords(numberedRecords(100));
            line.reader.setAnswerDelay("l", 20);
            ProgramOptions options;
            options.reader = &line.reader;
            startZrReader(upload, {"upload", folder.filePath("held.txt")}, options);
            QVERIFY(line.reader.waitForReceived(QByteArray("V\rlr\rl\r").size(), 10000));
        } else {
            QVERIFY(line.comm1.setPortOpen(true));
        }
        QCOMPARE(flockOfTheLine(line.reader), 1);

        if (zrReader) {
            ::kill(static_cast<pid_t>(upload.process.processId()), SIGTERM);
            QVERIFY(upload.process.waitForFinished(10000));
        } else {
            line.comm1.setPortOpen(false);
        }
        QCOMPARE(flockOfTheLine(line.reader), 0);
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
