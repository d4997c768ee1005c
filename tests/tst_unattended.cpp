// Unattended use, where nobody sees a wrong answer: commands run back to back, a port another
// program holds, results that cannot be written, stops while an upload is being set up, lines
// that never end an answer, and files that reach the disk before they are called complete.
#include "mainwindow/clock_panel.h"
#include "prompts/file_to_write.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "support/reader_texts.h"
#include "support/while_waiting.h"
#include "terminal/reader_box.h"
#include "terminal/term.h"
#include "terminal/terminal_launcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <unistd.h>

using Reply = SimulatedReader::Reply;
using namespace ReaderTexts;

// Every request to put a file on the disk, by the path of the file or folder, on its way to
// the system's own; `refuseFlush` makes the disk refuse them.
namespace
{
QStringList flushed;
bool refuseFlush = false;
} // namespace

extern "C" int fsync(int fd)
{
    using Flush = int (*)(int);
    static const auto systemFlush = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, "fsync"));
    flushed << QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    if (refuseFlush) {
        errno = EIO;
        return -1;
    }
    return systemFlush(fd);
}

namespace
{

// The longest a reader that thinks before its answers takes over the answer to "V": a tenth of
// the reader check's 100 ms, so that a loaded machine still leaves the answer well inside it.
constexpr int checkThinkMs = 10;

// Runs `step` from inside the wait under way once the reader has received `bytes`, unless
// `context` has gone by then.
void once(QObject* context, SimulatedReader& reader, const QByteArray& bytes,
          const std::function<void()>& step)
{
    whileWaiting(context, step, [&reader, bytes] { return reader.received().contains(bytes); });
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool portIsFree(const QString& device)
{
    QtSerialPort port([device](int) { return device; });
    const bool opened = port.setPortOpen(true);
    port.setPortOpen(false);
    return opened;
}

} // namespace

class TestUnattended : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    QString path(const char* name) { return folder.filePath(QString::fromLatin1(name)); }

private slots:
    void init()
    {
        flushed.clear();
        refuseFlush = false;
    }

    // A reader that acknowledges each store after thinking answers after the first command
    // has ended; the second, started at once, still gets its own answers. Each pair runs on
    // a 9600-baud line, the second command on a port of its own as another program's.
    void chainedCommands_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("printed"); // by the second command
        QTest::addColumn<QByteArray>("file");    // the second command's upload, if any
        QTest::addColumn<int>("thinkMs");

        const struct Pair {
            const char* name;
            QStringList first, second;
            QByteArray wire, printed, file;
        } pairs[] = {
            {"logging off, read-ids",
             {"logging", "off"},
             {"read-ids"},
             "V\rs0\rV\rw\r",
             "ID001\nID002\n",
             {}},
            {"clear, upload", {"clear", "--yes"}, {"upload", "FILE"}, "V\rcl\rV\rlr\rl\r", {}, ""},
            {"duplicates off, upload",
             {"duplicates", "off"},
             {"upload", "FILE"},
             "V\rd0\r" + uploadWire(int(operationRecords.size()) + 1),
             {},
             fileFor(operationRecords)},
            {"set-clock, read-clock",
             {"set-clock"},
             {"read-clock"},
             "V\r+2612161849551\rt\rV\rt\r",
             "2026-12-16T18:49:55\n",
             {}},
            {"write-ids, identify",
             {"write-ids", "AB", "CD"},
             {"identify"},
             "V\r" + identifierWrites("AB   ", "CD   ") + "w\rV\rV\r",
             identificationLine + '\n',
             {}},
            {"set-params, read-ids",
             {"set-params", "--length", "7", "--yes"},
             {"read-ids"},
             "V\r\\007100\rV\rw\r",
             "ID001\nID002\n",
             {}},
        };
        for (const Pair& pair : pairs) {
            for (int thinkMs : {0, 40, 80}) {
                QTest::addRow("%s, %d ms", pair.name, thinkMs)
                    << pair.first << pair.second << pair.wire << pair.printed << pair.file
                    << thinkMs;
            }
        }
    }
    void chainedCommands()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, printed);
        QFETCH(QByteArray, file);
        QFETCH(int, thinkMs);
        CommandLine line;
        line.reader.setLinePace(true);
        line.reader.setThinkTime(thinkMs);
        line.reader.setAnswerDelay("t", thinkMs);
        line.reader.setAnswerDelay("V", qMin(thinkMs, checkThinkMs));
        line.reader.setStoresAnswered(true);
        line.reader.setStartAnswered(true);
        const QString upload = path("chained.txt");
        QFile::remove(upload);

        line.run(first);
        QCOMPARE(line.status, ExitStatus::done);
        line.runAsNewProgram(second.replaceInStrings(QStringLiteral("FILE"), upload));
        QCOMPARE(line.errors.data(), QByteArray());
        QCOMPARE(line.status, ExitStatus::done);
        QCOMPARE(line.out.data(), printed);
        if (!file.isNull())
            QCOMPARE(contents(upload), file);
        QCOMPARE(settledWire(line.reader, int(wire.size())), wire);
    }

    // Two buttons clicked one right after the other in the window: the same.
    void chainedWindowOperations_data()
    {
        QTest::addColumn<int>("thinkMs");
        for (int thinkMs : {0, 40, 80})
            QTest::addRow("%d ms", thinkMs) << thinkMs;
    }
    void chainedWindowOperations()
    {
        QFETCH(int, thinkMs);
        WindowFixture f;
        f.reader.setLinePace(true);
        f.reader.setThinkTime(thinkMs);
        f.reader.setAnswerDelay("V", qMin(thinkMs, checkThinkMs));
        f.reader.setStoresAnswered(true);
        f.click("Command2"); // RS232 logging on
        f.click("Command4"); // Read the identifiers
        f.click("Command9"); // Clear Reader Data
        f.click("Command1"); // Identify
        QCOMPARE(f.control<QLineEdit>("Text4")->text(), QString("ID001"));
        QCOMPARE(f.control<QLineEdit>("Text5")->text(), QString("ID002"));
        QCOMPARE(f.control<QLineEdit>("Text1")->text(), QString::fromLatin1(identificationLine));
        QCOMPARE(f.prompts.texts(), QStringList{readerCleared});
        const QByteArray wire = "V\rs1\rV\rw\rV\rcl\rV\rV\r";
        QCOMPARE(settledWire(f, int(wire.size())), wire);
    }

    // Another program holding the port (here a second zr-reader, in the middle of an upload)
    // is told as such, by name and process id, with no advice about groups; zr-reader exits 3.
    void busyPortNamesItsHolder_data()
    {
        QTest::addColumn<bool>("inTheWindow");
        QTest::newRow("zr-reader") << false;
        QTest::newRow("the window") << true;
    }
    void busyPortNamesItsHolder()
    {
        QFETCH(bool, inTheWindow);
        WindowFixture f;
        const QList<QByteArray> many = numberedRecords(200);
        f.reader.setRecords(many);
        f.reader.setAnswerDelay("l", 20);
        QProcess holder;
        holder.start(QStringLiteral(ZR_READER_PROGRAM),
                     {"--port", f.reader.devicePath(), "upload", path("held.txt")});
        QVERIFY(f.reader.waitForReceived(QByteArray("V\rlr\rl\r").size(), 10000));
        const QString detail =
            QStringLiteral("Device: %1\rReason: The device is in use by another program "
                           "(zr-reader, process %2).")
                .arg(f.reader.devicePath())
                .arg(holder.processId());

        if (inTheWindow) {
            f.click("Command1");
            QCOMPARE(f.prompts.texts(), QStringList{cannotOpen});
            QCOMPARE(f.prompts.boxes.first().detail, detail);
        } else {
            CommandLine line;
            QtSerialPort held([&f](int) { return f.reader.devicePath(); });
            line.run(held, {"identify"});
            QCOMPARE(line.status, ExitStatus::portUnavailable);
            QCOMPARE(line.errors.data(), consoleLines(cannotOpen + '\r' + detail));
        }
        ::kill(static_cast<pid_t>(holder.processId()), SIGTERM);
        QVERIFY(holder.waitForFinished(10000));
    }

    // A result or an upload that standard output does not take (a full disk, a pipe whose
    // reader has gone) ends with status 4 and says why; the port is released as after any
    // other end.
    void resultsThatCannotBeWritten_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("closedPipe"); // else /dev/full
        QTest::addColumn<QByteArray>("errors");
        const QByteArray result = "Cannot write the result to standard output\n";
        const QByteArray upload = "Upload failed: the records were not all saved\n"
                                  "Cannot write standard output\n";
        QTest::newRow("read-ids, full disk") << QStringList{"read-ids"} << false << result;
        QTest::newRow("read-ids, closed pipe") << QStringList{"read-ids"} << true << result;
        QTest::newRow("upload, full disk") << QStringList{"upload", "-"} << false << upload;
        QTest::newRow("upload, closed pipe") << QStringList{"upload", "-"} << true << upload;
    }
    void resultsThatCannotBeWritten()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, closedPipe);
        QFETCH(QByteArray, errors);
        SimulatedReader reader;
        reader.setRecords(operationRecords);
        QProcess program;
        int pipeEnds[2] = {-1, -1};
        if (closedPipe) {
            // A pipe whose reading end is closed before the program starts.
            QVERIFY(::pipe(pipeEnds) == 0);
            ::close(pipeEnds[0]);
            const int writeEnd = pipeEnds[1];
            program.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        } else {
            program.setStandardOutputFile(QStringLiteral("/dev/full"));
        }
        program.start(QStringLiteral(ZR_READER_PROGRAM),
                      QStringList{"--port", reader.devicePath()} + arguments);
        QVERIFY(program.waitForFinished(20000));
        if (closedPipe)
            ::close(pipeEnds[1]);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), ExitStatus::fileFailed);
        const QByteArray told = program.readAllStandardError();
        QVERIFY2(told.startsWith(errors), told.constData());
        QVERIFY(portIsFree(reader.devicePath()));
    }

    // A stop asked for while the upload is being set up leaves the file as it was and asks
    // the reader for no record: zr-reader on an interrupt (SIGTERM, Ctrl+C), the window on
    // Escape or on being closed.
    void stopDuringSetUp_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QByteArray>("stopAt"); // once the reader has received these
        QTest::addColumn<QByteArray>("wire");
        for (const char* by : {"zr-reader", "SIGTERM", "Escape", "closing the window"}) {
            QTest::addRow("%s, during the reader check", by)
                << by << QByteArray("V\r") << QByteArray("V\r");
            QTest::addRow("%s, while \"lr\" is answered", by)
                << by << QByteArray("V\rlr\r") << QByteArray("V\rlr\r");
        }
    }
    void stopDuringSetUp()
    {
        QFETCH(QString, by);
        QFETCH(QByteArray, stopAt);
        QFETCH(QByteArray, wire);
        const QString kept = path("kept.txt");
        writeFile(kept, "NIGHT 1\r\r\n");
        WindowFixture f;
        f.reader.setRecords(operationRecords);
        // A stop during the reader check needs the answer to "V" late enough that the stop
        // comes first (within the check's 100 ms); a stop while "lr" is answered needs it early,
        // a tenth of the interval, so that a loaded machine still passes the check.
        const int checkAnswerMs = stopAt == "V\r" ? 60 : checkThinkMs;
        f.reader.setAnswerDelay("V", checkAnswerMs);
        f.reader.setStartAnswered(false); // "lr" unanswered: one interval of silence

        QString told;
        if (by == "zr-reader") {
            CommandLine line;
            line.reader.setRecords(operationRecords);
            line.reader.setAnswerDelay("V", checkAnswerMs);
            line.starting = [&line, stopAt](ReaderCommand& command) {
                once(line.thisRun(), line.reader, stopAt, [&command] { command.requestStop(); });
            };
            line.run({"upload", kept});
            QCOMPARE(line.status, ExitStatus::interrupted);
            told = QString::fromLatin1(line.errors.data());
            QCOMPARE(settledWire(line.reader, int(wire.size())), wire);
            QCOMPARE(told, QString::fromLatin1(consoleLines(uploadStoppedBeforeTheFile(kept))));
        } else if (by == "SIGTERM") {
            QProcess program;
            program.start(QStringLiteral(ZR_READER_PROGRAM),
                          {"--port", f.reader.devicePath(), "upload", kept});
            QVERIFY(f.reader.waitForReceived(int(stopAt.size()), 10000));
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitCode(), ExitStatus::interrupted);
            QCOMPARE(program.readAllStandardError(),
                     consoleLines(uploadStoppedBeforeTheFile(kept)));
            QCOMPARE(settledWire(f, int(wire.size())), wire);
        } else {
            f.prompts.savePath = kept;
            f.prompts.answers = {Prompts::Answer::Yes}; // replace it
            f.window.show();
            f.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&f.window));
            once(&f.window, f.reader, stopAt, [&f, by] {
                if (by == "Escape")
                    QTest::keyClick(&f.window, Qt::Key_Escape);
                else
                    f.window.close();
            });
            f.click("Command8");
            QCOMPARE(settledWire(f, int(wire.size())), wire);
            QStringList boxes{replaceQuestion(kept)};
            if (by == "Escape")
                boxes << uploadStoppedBeforeTheFile(kept);
            QCOMPARE(f.prompts.texts(), boxes);
            QVERIFY(!f.comm1.portOpen());
        }
        QCOMPARE(contents(kept), QByteArray("NIGHT 1\r\r\n"));
    }

    // A reader that streams without ever sending CR holds an operation no longer than 2 s or
    // 1,000 bytes; an upload's stop ends the wait at once.
    void lineThatNeverEndsAnAnswer()
    {
        CommandLine line;
        // Twenty seconds of bytes, none of them a CR.
        line.reader.setReply("s0", Reply{QByteArray(5000, 'x'), 4});
        QElapsedTimer took;
        took.start();
        line.run({"logging", "off"});
        QCOMPARE(line.status, ExitStatus::done);
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!line.comm1.portOpen());
    }
    void stopWhileALineStreams()
    {
        CommandLine line;
        line.reader.setReply("lr", Reply{QByteArray(5000, 'x'), 4});
        const QString kept = path("streamed.txt");
        writeFile(kept, "KEEP\r\r\n");
        QElapsedTimer sinceStop;
        line.starting = [&](ReaderCommand& command) {
            QObject* run = line.thisRun();
            once(run, line.reader, "lr\r", [&, run] {
                QTimer::singleShot(100, run, [&] {
                    sinceStop.start();
                    command.requestStop();
                });
            });
        };
        line.run({"upload", kept});
        QCOMPARE(line.status, ExitStatus::interrupted);
        // Well inside the 2 s that the wait would last without the stop.
        QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
        QCOMPARE(contents(kept), QByteArray("KEEP\r\r\n"));
    }

    // Complete means on the disk: the file's data, and a new file's folder, are flushed before
    // "Upload Complete" and before zr-reader ends with status 0. The terminal's log likewise
    // when it stops.
    void uploadReachesTheDiskBeforeComplete_data()
    {
        QTest::addColumn<bool>("inTheWindow");
        QTest::addColumn<bool>("existing");
        QTest::newRow("window, new file") << true << false;
        QTest::newRow("window, replaced file") << true << true;
        QTest::newRow("zr-reader, new file") << false << false;
    }
    void uploadReachesTheDiskBeforeComplete()
    {
        QFETCH(bool, inTheWindow);
        QFETCH(bool, existing);
        const QString file = path(existing ? "replaced.txt" : "new.txt");
        QFile::remove(file);
        if (existing)
            writeFile(file, "OLD\r\r\n");
        QStringList flushedByThen;
        if (inTheWindow) {
            WindowFixture f;
            f.reader.setRecords(operationRecords);
            f.prompts.savePath = file;
            f.prompts.onMessage = [&] { flushedByThen = flushed; };
            f.click("Command8");
            QCOMPARE(f.prompts.texts().last(), uploadComplete);
        } else {
            CommandLine line;
            line.run({"upload", file});
            QCOMPARE(line.status, ExitStatus::done);
            flushedByThen = flushed;
        }
        QCOMPARE(contents(file), fileFor(operationRecords));
        const QString folderPath = QFileInfo(file).canonicalPath();
        QVERIFY2(flushedByThen.contains(QFileInfo(file).canonicalFilePath()),
                 qPrintable(flushedByThen.join(' ')));
        if (!existing)
            QVERIFY2(flushedByThen.contains(folderPath), qPrintable(flushedByThen.join(' ')));
    }
    void diskThatRefusesTheFlushFailsTheUpload()
    {
        refuseFlush = true;
        CommandLine line;
        const QString file = path("refused.txt");
        line.run({"upload", file});
        QCOMPARE(line.status, ExitStatus::fileFailed);
        QCOMPARE(line.errors.data(), consoleLines(notSaved("Cannot write ", file,
                                                           QString::fromLocal8Bit(strerror(EIO)))));
    }
    void terminalLogReachesTheDiskWhenItStops()
    {
        WindowFixture f;
        f.reader.setSilent(true);
        const QString log = path("log.txt");
        QFile::remove(log);
        f.prompts.savePath = log;
        f.click("Command12");
        ReaderBox& box = f.window.findChild<TerminalLauncher*>()->term()->readerBox();
        box.logToFile();
        f.reader.send("READ 1\r");
        QTRY_COMPARE(contents(log), QByteArray("READ 1\r"));
        QVERIFY(flushed.isEmpty());
        box.stopLogging();
        QVERIFY(flushed.contains(QFileInfo(log).canonicalFilePath()));
        QVERIFY(flushed.contains(QFileInfo(log).canonicalPath()));
    }
};

QTEST_MAIN(TestUnattended)
#include "tst_unattended.moc"
