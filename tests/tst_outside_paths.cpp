// Paths and targets from outside. Whatever a user or the disk puts where the window or
// zr-reader expects a file (a named pipe, a socket, a device, a folder, a link, a name the
// system cannot take) is refused at once, with a message naming it, before anything reaches the
// reader that the refusal spares it, and is left as it was. A target that names nothing this
// program takes is wrong usage; the figures of --metrics never replace the target's own files.
#include "prompts/file_to_write.h"
#include "support/collect_texts.h"
#include "support/command_line.h"
#include "support/file_size_limit.h"
#include "support/mode_restored.h"
#include "support/operation_checks.h"
#include "support/path_kinds.h"
#include "support/placeholders.h"
#include "support/program_run.h"
#include "support/target_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace ReaderTexts;
using namespace CollectTexts;

namespace
{

enum class Program { Window, ZrReader };

// A file the collects into a folder keep there.
enum class OwnFile { State, DayFile, Lock };

} // namespace

Q_DECLARE_METATYPE(Program)
Q_DECLARE_METATYPE(OwnFile)

namespace
{

const QString today = operationPcTime.date().toString("yyyy-MM-dd") + ".txt";

QString nameOf(OwnFile file)
{
    switch (file) {
    case OwnFile::State:
        return ".zr-collect-state";
    case OwnFile::DayFile:
        return today;
    case OwnFile::Lock:
        return ".zr-collect-lock";
    }
    return {};
}

// How long a refusal may take at most: the system answers in microseconds, and a pipe or a
// device once held the program until it was killed.
constexpr qint64 refusedWithinMs = 1000;

QByteArray usageError(const QString& text)
{
    return "zr-reader: " + text.toUtf8() + "\nTry 'zr-reader --help' for more information.\n";
}

QString ownFileRefusal(const QString& folder)
{
    return QStringLiteral("a file the collects into %1 keep (a day file, the state or the lock), "
                          "which the figures would replace")
        .arg(folder);
}

} // namespace

class TestOutsidePaths : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;

    QString freshFolder(const QString& name = QStringLiteral("folder"))
    {
        static int made = 0;
        const QString path = scratch.filePath(QStringLiteral("%1-%2").arg(++made).arg(name));
        QDir().mkpath(path);
        return path;
    }

private slots:
    // An upload file that is no regular file, or a name the system cannot make, is refused by
    // the window and zr-reader alike: zr-reader before "V", the window where it creates the
    // file (after "lr", as it always has), each at once and naming the path and why.
    void uploadFileOfAnyKind_data()
    {
        QTest::addColumn<bool>("placed");
        QTest::addColumn<PathKind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<Program>("program");
        const std::pair<const char*, Program> programs[] = {{"the window", Program::Window},
                                                            {"zr-reader", Program::ZrReader}};
        for (const auto& [programName, program] : programs) {
            for (const PathKindRow& row : notAFileKinds)
                QTest::addRow("%s, %s", row.name, programName)
                    << true << row.kind << "placed.txt" << QString(row.reason) << program;
            QTest::addRow("a name past 255 bytes, %s", programName)
                << false << PathKind::Folder << QString(300, 'n') + ".txt"
                << "File name too long" << program;
            QTest::addRow("a path past 4096 bytes, %s", programName)
                << false << PathKind::Folder << QString("d123456789/").repeated(400) + "up.txt"
                << "File name too long" << program;
        }
    }
    void uploadFileOfAnyKind()
    {
        QFETCH(bool, placed);
        QFETCH(PathKind, kind);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(Program, program);
        const QString path = freshFolder() + '/' + name;
        QVERIFY(!placed || placePath(kind, path));
        const QByteArray before = whatStandsAtBoth(path);
        QElapsedTimer took;
        if (program == Program::ZrReader) {
            CommandLine line;
            took.start();
            line.run({"upload", path});
            QVERIFY2(took.elapsed() < refusedWithinMs, QByteArray::number(took.elapsed()));
            QCOMPARE(line.status, ExitStatus::fileFailed);
            QCOMPARE(line.errors.data(),
                     consoleLines("Upload not started: cannot create " + path + ": " + reason));
            QCOMPARE(settledWire(line.reader, 0), QByteArray());
        } else {
            WindowFixture f;
            f.prompts.savePath = path;
            const bool there = QFileInfo::exists(path);
            took.start();
            f.click("Command8");
            QVERIFY2(took.elapsed() < refusedWithinMs, QByteArray::number(took.elapsed()));
            const QString told = notSaved("Cannot create ", path, reason);
            QStringList asked{told};
            if (there)
                asked.prepend(replaceQuestion(path));
            QCOMPARE(f.prompts.texts(), asked);
            QCOMPARE(settledWire(f.reader, 5), QByteArray("V\rlr\r"));
        }
        QCOMPARE(whatStandsAtBoth(path), before);
    }

    // The collects' own files in a folder that others may write too: anything but a regular
    // file there (a link included: it is none of ours to follow) refuses the collect before a
    // byte goes to the reader, at once, naming the file; records reads the state and the day
    // files and fails alike; nothing placed there is changed.
    void collectFilesOfAnyKind_data()
    {
        QTest::addColumn<OwnFile>("file");
        QTest::addColumn<PathKind>("kind");
        QTest::addColumn<QString>("reason");
        const std::pair<const char*, OwnFile> files[] = {{"the state", OwnFile::State},
                                                         {"today's day file", OwnFile::DayFile},
                                                         {"the lock", OwnFile::Lock}};
        const std::tuple<const char*, PathKind, const char*> kinds[] = {
            {"a named pipe", PathKind::NamedPipe, "Not a regular file (a named pipe)"},
            {"a socket", PathKind::Socket, "Not a regular file (a socket)"},
            {"a folder", PathKind::Folder, "Not a regular file (a folder)"},
            {"a link to a device", PathKind::Device, "Not a regular file (a link)"},
            {"a link to a file elsewhere", PathKind::LinkToFile, "Not a regular file (a link)"},
        };
        for (const auto& [fileName, file] : files) {
            for (const auto& [kindName, kind, reason] : kinds)
                QTest::addRow("%s, %s", fileName, kindName) << file << kind << QString(reason);
        }
    }
    void collectFilesOfAnyKind()
    {
        QFETCH(OwnFile, file);
        QFETCH(PathKind, kind);
        QFETCH(QString, reason);
        const QString into = freshFolder();
        const QString path = into + '/' + nameOf(file);
        QVERIFY(placePath(kind, path));
        const QByteArray before = whatStandsAtBoth(path);
        CommandLine line;
        QElapsedTimer took;
        took.start();
        line.run({"collect", into});
        QVERIFY2(took.elapsed() < refusedWithinMs, QByteArray::number(took.elapsed()));
        QCOMPARE(line.status, ExitStatus::fileFailed);
        const QString collectTold =
            file == OwnFile::State     ? badState(into, reason)
            : file == OwnFile::DayFile ? "Collect not started: cannot write " + path + ": " + reason
                                       : "Collect not started: cannot write in the folder " + into +
                                             ": " + path + ": " + reason;
        QCOMPARE(line.errors.data(), consoleLines(collectTold));
        QCOMPARE(line.out.data(), QByteArray());
        QCOMPARE(settledWire(line.reader, 0), QByteArray());
        QCOMPARE(whatStandsAtBoth(path), before);

        // records takes no lock; it reads the rest as the collect does.
        took.start();
        line.run({"records", into});
        QVERIFY2(took.elapsed() < refusedWithinMs, QByteArray::number(took.elapsed()));
        QCOMPARE(line.status, file == OwnFile::Lock ? ExitStatus::done : ExitStatus::fileFailed);
        QString recordsTold;
        if (file == OwnFile::State)
            recordsTold = badState(into, reason)
                              .replace("Collect not started: ", "Cannot read the records: ");
        else if (file == OwnFile::DayFile)
            recordsTold = "Cannot read the records: " + path + ": " + reason;
        QCOMPARE(line.errors.data(),
                 recordsTold.isEmpty() ? QByteArray() : consoleLines(recordsTold));
        QCOMPARE(whatStandsAtBoth(path), before);
    }

    // --metrics never names a file the run would destroy by replacing it: a day file, the
    // state or the lock of the collect's folder, however the path reaches it; the SQLite
    // database or a file it keeps beside it; or anything that is no regular file (a device
    // turned into a file by a rename, as root). Wrong usage, told before a byte is sent, and
    // the file is left as it was.
    void metricsRefusedWhereNotOurs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target");  // FOLDER: a folder collected into once; DB: a
                                              // database likewise; LINK: a link to either
        QTest::addColumn<QString>("metrics"); // the same words
        QTest::addColumn<int>("kind");        // a PathKind placed at the metrics path, or -1
        QTest::addColumn<QString>("reason");  // TARGET: the target as given
        const QString own = ownFileRefusal("TARGET");
        const QString database = "a file of the database TARGET, which the figures would replace";
        const QString collect = "collect";
        const struct {
            const char* name;
            const char* target;
            QString metrics;
            const QString& reason;
        } ownFiles[] = {
            {"today's day file", "FOLDER", "FOLDER/" + today, own},
            {"an earlier day's file", "FOLDER", "FOLDER/2001-01-01.txt", own},
            {"the state", "FOLDER", "FOLDER/.zr-collect-state", own},
            {"the lock", "FOLDER", "FOLDER/.zr-collect-lock", own},
            {"today's day file of a folder still to be made", "FOLDER/new", "FOLDER/new/" + today,
             own},
            {"the day file through a link to the folder", "FOLDER", "LINK/" + today, own},
            {"the day file through the folder's parent", "FOLDER", "FOLDER/../FOLDERNAME/" + today,
             own},
            {"the database", "sqlite:DB", "DB", database},
            {"its write-ahead log", "sqlite:DB", "DB-wal", database},
            {"the database a link stands for", "sqlite:LINK", "DB", database},
            {"a link standing for the database", "sqlite:LINK", "LINK", database},
        };
        for (const auto& row : ownFiles)
            QTest::newRow(row.name) << collect << row.target << row.metrics << -1 << row.reason;
        for (const QString& command : {collect, QStringLiteral("check-clock")}) {
            for (const PathKindRow& row : notAFileKinds) {
                if (row.kind == PathKind::DanglingLink || row.kind == PathKind::LinkLoop)
                    continue;
                QTest::addRow("%s, %s", qPrintable(command), row.name)
                    << command << "FOLDER"
                    << "FOLDER/zr.prom" << int(row.kind) << QString(row.reason);
            }
        }
    }
    void metricsRefusedWhereNotOurs()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QString, metrics);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        const QString folder = freshFolder("collected");
        const QString database = freshFolder("database") + "/zr.db";
        const QString link = freshFolder("links") + "/link";
        const bool toDatabase = target.startsWith("sqlite:");
        QVERIFY(QFile::link(toDatabase ? database : folder, link));
        auto expanded = [&](const QString& words) {
            return withPlaceholders(words, {{"FOLDERNAME", QFileInfo(folder).fileName()},
                                            {"FOLDER", folder},
                                            {"DB", database},
                                            {"LINK", link}});
        };
        target = expanded(target);
        metrics = expanded(metrics);
        CommandLine line;
        line.run({"collect", toDatabase ? "sqlite:" + database : folder});
        QCOMPARE(line.status, ExitStatus::done);
        QVERIFY(QFile(folder + "/2001-01-01.txt").open(QIODevice::WriteOnly));
        if (kind >= 0)
            QVERIFY(placePath(PathKind(kind), metrics));
        const QByteArray records = recordsIn(line, toDatabase ? "sqlite:" + database : folder);
        const QByteArray before = whatStandsAtBoth(metrics);
        line.reader.clearReceived();

        line.run(command == "collect" ? QStringList{"collect", target, "--metrics", metrics}
                                      : QStringList{"check-clock", "--metrics", metrics});
        QCOMPARE(line.status, ExitStatus::usage);
        // The target as given: a folder, or a database's path.
        reason.replace("TARGET", toDatabase ? target.mid(7) : target);
        QCOMPARE(line.errors.data(),
                 consoleLines("Not started: --metrics " + metrics + ": " + reason));
        QCOMPARE(line.out.data(), QByteArray());
        QCOMPARE(settledWire(line.reader, 0), QByteArray());
        QCOMPARE(whatStandsAtBoth(metrics), before);
        QCOMPARE(recordsIn(line, toDatabase ? "sqlite:" + database : folder), records);
    }

    // The figures' temporary file has a name of its own, made afresh: whatever stands at
    // FILE.new (a link to another file, a pipe) is neither written, followed nor waited on, and
    // a write that fails leaves no temporary file behind.
    void metricsTemporaryOfItsOwn_data()
    {
        QTest::addColumn<int>("kind"); // placed at FILE.new; -1: a write that fails
        QTest::newRow("a link to another file at FILE.new") << int(PathKind::LinkToFile);
        QTest::newRow("a named pipe at FILE.new") << int(PathKind::NamedPipe);
        QTest::newRow("a write that fails") << -1;
    }
    void metricsTemporaryOfItsOwn()
    {
        QFETCH(int, kind);
        const QString folder = freshFolder();
        const QString metrics = folder + "/zr.prom";
        if (kind >= 0)
            QVERIFY(placePath(PathKind(kind), metrics + ".new"));
        const QStringList placed = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::System);
        const QByteArray before = whatStandsAtBoth(metrics + ".new");
        CommandLine line;
        QElapsedTimer took;
        took.start();
        {
            // Room for the port's lock file, not for the figures.
            std::optional<FileSizeLimit> full;
            if (kind < 0)
                full.emplace(200);
            line.run({"check-clock", "--metrics", metrics});
        }
        QVERIFY2(took.elapsed() < refusedWithinMs, QByteArray::number(took.elapsed()));
        QCOMPARE(whatStandsAtBoth(metrics + ".new"), before);
        QStringList left = placed;
        if (kind >= 0) {
            QVERIFY2(contents(metrics).contains("zr_reader_clock_check_exit_status"),
                     line.errors.data());
            left << "zr.prom";
        } else {
            QVERIFY2(line.errors.data().contains("Cannot write the metrics to " + metrics.toUtf8() +
                                                 "\nFile too large\n"),
                     line.errors.data());
        }
        left.sort();
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                            QDir::System,
                                        QDir::Name),
                 left);
    }

    // A target is a folder only when it is written as a path. A word and a colon that is no
    // scheme we take, libpq's keyword=value form, and a SQLite database that keeps nothing are
    // wrong usage: nothing is sent, no folder is made where the program runs, and a password
    // in the text is never shown. A scheme in capitals is the scheme.
    void targetsNamingNothing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target"); // SOCKETS: an empty folder
        QTest::addColumn<int>("status");
        const QStringList refused{"postgresq://zr@db/zr",
                                  "mysql://zr:s3cret@db/zr",
                                  "host=/run/postgresql dbname=zr password=s3cret",
                                  "sqlite::memory:",
                                  "sqlite:file::memory:",
                                  "sqlite:file:records?mode=memory"};
        for (const char* command : {"collect", "records"}) {
            for (const QString& target : refused)
                QTest::addRow("%s %s", command, qPrintable(target))
                    << command << target << ExitStatus::usage;
            QTest::addRow("%s, a URI in capitals: reached, not a folder", command)
                << command << "POSTGRESQL:///zr?host=SOCKETS" << ExitStatus::fileFailed;
        }
    }
    void targetsNamingNothing()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(int, status);
        const QString workingFolder = freshFolder("working");
        target.replace("SOCKETS", freshFolder("sockets"));
        SimulatedReader reader;
        QStringList arguments{command, target};
        if (command == "collect")
            arguments = QStringList{"--port", reader.devicePath()} + arguments;
        const ProgramRun run = runZrReader(arguments, inFolder(workingFolder));
        QCOMPARE(run.status, status);
        if (status == ExitStatus::usage)
            QVERIFY2(run.errors.startsWith("zr-reader: '" + command.toUtf8() + "': "), run.errors);
        QVERIFY2(!run.errors.contains("s3cret"), run.errors);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(settledWire(reader, 0), QByteArray());
        QCOMPARE(
            QDir(workingFolder)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList());
    }

    // records answers or fails: a folder that may be passed through but not listed, and a day
    // file that may not be read, give status 4 and say so, never "no records". Run as a user
    // the access rights hold (root passes them).
    void recordsThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("told"); // FOLDER: the folder
        // Neither its owner nor others may list it: a user runs zr-reader as the owner, root
        // as nobody, since root lists whatever it likes.
        QTest::newRow("a folder that can be passed, not listed")
            << "0111"
            << "Cannot read the records: FOLDER cannot be listed: Permission denied";
        QTest::newRow("a day file that may not be read")
            << "0000"
            << "Cannot read the records: FOLDER/" + today + ": Permission denied";
    }
    void recordsThatCannotBeRead()
    {
        QFETCH(QString, setUp);
        QFETCH(QString, told);
        const QString folder = freshFolder("records");
        {
            CommandLine line;
            line.run({"collect", folder});
            QCOMPARE(line.status, ExitStatus::done);
        }
        // Everything on the way readable by all, as the nightly job's folders are.
        for (const QString& path : {scratch.path(), folder})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            ::chmod(QFile::encodeName(folder + '/' + name).constData(), 0644);
        const ModeRestored limited(setUp == "0111" ? folder : folder + '/' + today,
                                   mode_t(setUp.toUInt(nullptr, 8)));
        QVERIFY(limited.set());
        const ProgramRun run =
            runZrReader({"records", folder}, inFolder(folder, asNobodyWhenRoot()));
        QCOMPARE(run.status, ExitStatus::fileFailed);
        QCOMPARE(run.errors, consoleLines(told.replace("FOLDER", folder)));
        QCOMPARE(run.out, QByteArray());
    }

    // Names reach messages as they are, yet harmless: a control character shows escaped, so a
    // name cannot clear the screen or rewrite the line; bytes that are not UTF-8 (the encoding
    // of file names here) are named as bytes and refused, never turned into another name.
    void namesShownAsTheyAre_data()
    {
        QTest::addColumn<QString>("shell"); // runs zr-reader upload with the path it makes
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errors");
        const QString upload = "exec \"$0\" upload \"$(printf '%1')\"";
        QTest::newRow("ESC") << upload.arg("no\\033[2J/up.txt") << ExitStatus::fileFailed
                             << QByteArray("Upload not started: cannot create no\\x1B[2J/up.txt: "
                                           "No such file or directory\n");
        QTest::newRow("BEL and BS") << upload.arg("no\\007\\010/up.txt") << ExitStatus::fileFailed
                                    << QByteArray("Upload not started: cannot create "
                                                  "no\\x07\\x08/up.txt: No such file or "
                                                  "directory\n");
        QTest::newRow("a byte that is not UTF-8")
            << upload.arg("caf\\351.txt") << ExitStatus::usage
            << usageError("caf\\xE9.txt: the name holds bytes that are not UTF-8, the encoding "
                          "of file names here, and cannot be used as it is");
    }
    void namesShownAsTheyAre()
    {
        QFETCH(QString, shell);
        QFETCH(int, status);
        QFETCH(QByteArray, errors);
        const QString folder = freshFolder("names");
        const ProgramRun run = runZrReader({}, inFolder(folder, {"sh", "-c", shell}));
        QCOMPARE(run.status, status);
        QCOMPARE(run.errors, errors);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_MAIN(TestOutsidePaths)
#include "tst_outside_paths.moc"
