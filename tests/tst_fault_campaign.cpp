// The fault campaign: every operation of the main window, many times over, against a reader
// that at one random point goes silent, cuts its answer short, pauses inside it, sends
// arbitrary bytes or floods, or hangs up. A share of the runs is at the line's pace, with a
// reader that thinks before it answers. After each operation: it came back within a bound
// set by its reply waits, the port is free again, the user was told only the system's own
// texts, and an upload's file holds exactly the whole records the reader sent before the fault.
#include "mainwindow/mainwindow.h"
#include "support/reader_line.h"
#include "support/reader_texts.h"
#include "support/scripted_prompts.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <numeric>

using Reply = SimulatedReader::Reply;
using Records = QList<QByteArray>;

using namespace ReaderTexts;

namespace
{

const QStringList systemTexts = {cannotOpen,    notConnected,  commError,
                                 idsNotSent,    deleteWarning, switchesWarning,
                                 parametersSet, readerCleared, uploadComplete};

// What the reader put on the line in answer to one command: the bytes before its CR (or
// before it stopped), whether that CR came in time, and whether the line was gone after it.
struct Sent {
    QByteArray before;
    bool cr = false;
    bool lineLost = false;
};

struct Injection {
    Reply reply;
    Sent sent;
};

int between(QRandomGenerator& random, int low, int high)
{
    return high <= low ? low : int(random.bounded(low, high + 1));
}

QByteArray withoutCr(const QByteArray& normal)
{
    return normal.chopped(1);
}

// Every fault kind, from the answer the reader would give (CR included) and the wait for each
// character of it.
using Maker = Injection (*)(const QByteArray& normal, int waitMs, QRandomGenerator& random);
struct FaultKind {
    const char* name;
    Maker make;
};
const FaultKind faultKinds[] = {
    {"none",
     [](const QByteArray& normal, int, QRandomGenerator&) {
         return Injection{Reply{normal}, Sent{withoutCr(normal), true}};
     }},
    {"silence", [](const QByteArray&, int, QRandomGenerator&) { return Injection{}; }},
    {"cut off without CR",
     [](const QByteArray& normal, int, QRandomGenerator& random) {
         const QByteArray part =
             normal.left(between(random, qMin(1, int(normal.size()) - 1), int(normal.size()) - 1));
         return Injection{Reply{part}, Sent{part, false}};
     }},
    {"cut off, then CR",
     [](const QByteArray& normal, int, QRandomGenerator& random) {
         const QByteArray part = normal.left(between(random, 0, int(normal.size()) - 2));
         return Injection{Reply{part + '\r'}, Sent{part, true}};
     }},
    {"pause of a tenth of the wait",
     [](const QByteArray& normal, int waitMs, QRandomGenerator& random) {
         Reply reply{normal};
         reply.pauseAfter = between(random, 1, int(normal.size()) - 1);
         reply.pauseMs = waitMs / 10;
         return Injection{reply, Sent{withoutCr(normal), true}};
     }},
    {"pause of twice the wait",
     [](const QByteArray& normal, int waitMs, QRandomGenerator& random) {
         Reply reply{normal};
         reply.pauseAfter =
             between(random, qMin(1, int(normal.size()) - 1), int(normal.size()) - 1);
         reply.pauseMs = waitMs * 2;
         return Injection{reply, Sent{normal.left(reply.pauseAfter), false}};
     }},
    {"every byte value",
     [](const QByteArray&, int, QRandomGenerator& random) {
         QByteArray bytes(256, '\0');
         std::iota(bytes.begin(), bytes.end(), char(0));
         std::shuffle(bytes.begin(), bytes.end(), random);
         if (random.bounded(2))
             bytes.remove(bytes.indexOf('\r'), 1);
         const qsizetype cr = bytes.indexOf('\r');
         return Injection{Reply{bytes}, Sent{cr < 0 ? bytes : bytes.left(cr), cr >= 0}};
     }},
    {"NUL flood",
     [](const QByteArray&, int, QRandomGenerator& random) {
         const QByteArray nuls(between(random, 600, 3000), '\0');
         const bool cr = random.bounded(2);
         return Injection{Reply{cr ? nuls + '\r' : nuls}, Sent{nuls, cr}};
     }},
    {"line past every limit",
     [](const QByteArray&, int, QRandomGenerator& random) {
         QByteArray line(between(random, 501, 3000), '\0');
         for (char& byte : line)
             byte = char(between(random, 32, 126));
         return Injection{Reply{line + '\r'}, Sent{line, true}};
     }},
    {"hang-up",
     [](const QByteArray& normal, int, QRandomGenerator& random) {
         const int after = between(random, 0, int(normal.size()));
         const bool whole = after == normal.size();
         return Injection{Reply{normal, 0, after},
                          Sent{whole ? withoutCr(normal) : normal.left(after), whole, true}};
     }},
};
constexpr int faultKindCount = int(std::size(faultKinds));

// The kinds whose bytes all come within the reply they fault. At the line's pace the bytes of
// a long fault (every byte value, a flood, a line past the limits) would still be coming when
// the operation has moved on, into replies the campaign takes as normal.
bool fitsTheLinesPace(int kind)
{
    const QByteArray name = faultKinds[kind].name;
    return name != "every byte value" && name != "NUL flood" && name != "line past every limit";
}

// One answer that an operation waits for (or drains unread), and its place among the answers
// to the same command.
struct Target {
    QByteArray command;
    QByteArray normal;
    int waitMs; // 0: not read
    int occurrence = 0;
};

const QByteArray identification = identificationLine + '\r';
const Target readerCheck{"V", identification, 100};

struct Operation {
    const char* button;
    QList<Target> targets; // after the reader check
    int pausesMs = 0;      // waits of its own, outside any reply wait
};

const QList<Operation>& operations()
{
    static const QList<Operation> all = {
        {"Command1", {{"V", identification, 250, 1}}},
        {"Command4", {{"w", "ID001ID002\r", 250}}},
        {"Command5", {{"w", "AB   CD   \r", 250}}},
        {"Command6", {{"t", "991231235959\r", 100}}},
        {"Command3", {{"t", "991231235959\r", 100}}, 200},
        {"Command2", {{"s1", "\r", 0}}},
        {"Command10", {{"d1", "\r", 0}}},
        {"Command11", {{"y1", "\r", 0}}},
        {"Command7", {{"\\012100", "\r", 0}}},
        {"Command9", {{"cl", "\r", 0}}},
        {"Command8", {}}, // the record requests, made per run
    };
    return all;
}

// Any bytes but CR, never starting like the end marker.
Records randomRecords(QRandomGenerator& random)
{
    Records records;
    const int count = between(random, 0, 8);
    while (records.size() < count) {
        QByteArray record(between(random, 0, 30), '\0');
        for (char& byte : record) {
            do
                byte = char(random.bounded(256));
            while (byte == '\r');
        }
        if (!record.startsWith("END"))
            records << record;
    }
    return records;
}

// What the upload must leave: the whole records the reader sent before the fault, and the one
// message that says how it ended. A record is whole when its CR came in time and it fits the
// 500 characters of a record; the end marker alone may come without its CR.
struct UploadOutcome {
    bool fileCreated = true;
    QByteArray file;
    QString message;
};

UploadOutcome expectedUpload(const Records& records, int faultAt, const Sent& sent)
{
    if (faultAt == 0) {
        // The reader check: a complete answer (CR, or the 100-character limit) will do.
        if (!sent.cr && sent.before.size() < 100)
            return {false, {}, notConnected};
        if (sent.lineLost)
            return {true, {}, commError};
        return {true, fileFor(records), uploadComplete};
    }
    UploadOutcome outcome{true, fileFor(records.mid(0, faultAt - 1)), commError};
    if (sent.before == "END") {
        outcome.message = uploadComplete;
    } else if (sent.cr && sent.before.size() <= 500) {
        outcome.file += fileFor({sent.before});
        if (!sent.lineLost) {
            outcome.file += fileFor(records.mid(faultAt));
            outcome.message = uploadComplete;
        }
    }
    return outcome;
}

QString describe(const QByteArray& bytes)
{
    return bytes.size() > 40 ? QStringLiteral("%1 bytes").arg(bytes.size())
                             : QString::fromLatin1(bytes.toPercentEncoding());
}

} // namespace

class TestFaultCampaign : public QObject
{
    Q_OBJECT

    // The window's port 1 follows the current reader: after a hang-up its line is gone, and
    // each operation gets a fresh one.
    std::unique_ptr<SimulatedReader> reader;
    std::unique_ptr<QtSerialPort> comm1;
    ScriptedPrompts prompts;
    QtSerialPort probePort;
    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;

    static constexpr quint32 seed = 20261216;
    QRandomGenerator random{seed};
    int operationsRun = 0; // numbers the runs and their upload files
    // What a quarter of the campaign met, told at its end.
    struct Tally {
        int operations = 0;
        int faultAt[faultKindCount] = {};
        int uploads = 0;
        int linePaceRuns = 0;
        int recordsChecked = 0;
        double worstShareOfBound = 0;
        QMap<QString, int> endings;
    } tally;

    template <typename T = QWidget> T* control(const char* name)
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    void freshReader()
    {
        reader = std::make_unique<SimulatedReader>();
        // The reader acknowledges what it stores and the start of an upload; the answers are
        // let come and dropped before the next request.
        reader->setStoresAnswered(true);
        reader->setStartAnswered(true);
    }

    // The operation came back; nothing of it may be left running or holding anything.
    void verifyReleased(const QString& where)
    {
        QVERIFY2(!comm1->portOpen(), qPrintable(where));
        QVERIFY2(!window->findChild<QTimer*>("Timer1")->isActive(), qPrintable(where));
        QVERIFY2(control("Label33")->isHidden(), qPrintable(where));
        for (const char* button : {"Command2", "Command10", "Command11", "Command3", "Command6"})
            QVERIFY2(control(button)->isEnabled(), qPrintable(where + " " + button));
        // A fresh line for the next operation, and a fresh open on it succeeds.
        freshReader();
        QVERIFY2(comm1->setPortOpen(true), qPrintable(where + ": " + comm1->errorString()));
        comm1->setPortOpen(false);
    }

    // One operation with one fault: where it strikes and what the reader sends there.
    struct Run {
        const Operation* operation = nullptr;
        QString button;
        int kind = 0;
        Records records;       // what the reader holds for an upload
        QList<Target> targets; // every answer the operation reads or drains, the check first
        int at = 0;            // the answer that fails
        Injection injection;
        bool linePace = false;
        int thinkMs = 0;
        QString where;
    };

    Run plan(const Operation& operation, int kind, bool linePace)
    {
        Run run;
        run.operation = &operation;
        run.button = QString::fromLatin1(operation.button);
        run.kind = kind;
        run.linePace = linePace;
        if (linePace)
            run.thinkMs = between(random, 0, 50);
        run.targets << readerCheck;
        if (run.button == "Command8") {
            run.records = randomRecords(random);
            for (const QByteArray& record : run.records)
                run.targets << Target{"l", record + '\r', 250};
            run.targets << Target{"l", "END\r", 250};
        } else {
            run.targets += operation.targets;
        }
        run.at = int(random.bounded(int(run.targets.size())));
        const Target& target = run.targets.at(run.at);
        run.injection = faultKinds[kind].make(target.normal, target.waitMs, random);
        run.where =
            QStringLiteral("run %1, %2, fault \"%3\" at answer %4 (%5): %6%7")
                .arg(operationsRun)
                .arg(run.button, QString::fromLatin1(faultKinds[kind].name))
                .arg(run.at)
                .arg(QString::fromLatin1(target.command.toPercentEncoding()),
                     describe(run.injection.reply.bytes),
                     linePace ? QStringLiteral(", line pace, %1 ms").arg(run.thinkMs) : QString());
        return run;
    }

    // How long the exchange lets answers come that it drains unread.
    static constexpr int answersLetComeMs = 250;

    // How long the reader thinks before an answer: the run's think time, but no more than a
    // tenth of the wait for that answer (a drained one is let come for 250 ms), so that a
    // loaded machine still leaves the answer well inside the wait.
    static int thinkFor(const Run& run, const Target& target)
    {
        const int waitMs = target.waitMs > 0 ? target.waitMs : answersLetComeMs;
        return qMin(run.thinkMs, waitMs / 10);
    }

    void arrange(const Run& run)
    {
        reader->setLinePace(run.linePace);
        reader->setThinkTime(qMin(run.thinkMs, answersLetComeMs / 10));
        // A command waited for twice (Identify's "V") thinks as its shorter wait allows.
        QMap<QByteArray, int> thinks;
        for (const Target& target : run.targets)
            thinks[target.command] =
                qMin(thinks.value(target.command, run.thinkMs), thinkFor(run, target));
        for (auto it = thinks.cbegin(); it != thinks.cend(); ++it)
            reader->setAnswerDelay(it.key(), it.value());
        if (run.button == "Command8" && run.at > 0) {
            // The reader answers the requests before the fault with its records in order, and
            // goes on after it from the next record.
            for (int i = 1; i < run.at; ++i)
                reader->queueReply("l", Reply{run.targets.at(i).normal});
            reader->queueReply("l", run.injection.reply);
            reader->setRecords(run.records.mid(run.at));
        } else {
            reader->setRecords(run.records);
            const Target& target = run.targets.at(run.at);
            // Answers to the same command before the faulted one stay normal.
            for (int i = 0; i < target.occurrence; ++i)
                reader->queueReply(target.command, Reply{target.normal});
            reader->queueReply(target.command, run.injection.reply);
        }
        prompts.savePath = dir.filePath(QStringLiteral("upload-%1.txt").arg(operationsRun));
        prompts.clear();
        control<QLineEdit>("Text3")->setText("12");
        control<QLineEdit>("Text4")->setText("AB");
        control<QLineEdit>("Text5")->setText("CD");
    }

    // Every reply wait ends within its wait after the last character, and no fault here
    // stretches one by more than its pause; the rest is generous room for a loaded machine.
    static int boundMs(const Run& run)
    {
        int bound = 1500 + run.operation->pausesMs + run.injection.reply.pauseMs;
        for (const Target& read : run.targets)
            bound += 2 * read.waitMs;
        if (run.linePace) {
            // Every command and answer crosses the line (a generous 20 bytes for the commands
            // and acknowledgements), and the reader thinks before each answer.
            const auto byteNs = SimulatedReader::byteTime.count();
            for (const Target& read : run.targets)
                bound +=
                    int((read.normal.size() + 20) * byteNs / 1000000) + 2 * thinkFor(run, read);
        }
        return bound;
    }

    // Only the system's texts, and the reader check's message exactly when its answer did not
    // complete. The identification and identifier operations take a reply that completed or
    // brought three characters; the write then compares the read-back with what it sent.
    // Returns what went wrong, or nothing.
    QString wrongTold(const Run& run, const QStringList& texts)
    {
        for (const QString& text : texts) {
            if (!systemTexts.contains(text))
                return "not a text of the system: " + text;
        }
        const Sent& sent = run.injection.sent;
        const bool checkFailed = run.at == 0 && !sent.cr && sent.before.size() < 100;
        if (texts.contains(notConnected) != checkFailed ||
            (checkFailed && texts.constLast() != notConnected))
            return QStringLiteral("the reader check");
        if (checkFailed ||
            (run.button != "Command1" && run.button != "Command4" && run.button != "Command5"))
            return {};
        const Sent read = run.at == 1     ? sent
                          : sent.lineLost ? Sent{}
                                          : Sent{withoutCr(run.targets.at(1).normal), true};
        const bool usable = read.cr || read.before.size() >= 3;
        if (texts.contains(commError) == usable)
            return QStringLiteral("whether the reply was usable");
        if (run.button == "Command5" && usable) {
            const QByteArray readBack = read.before.left(500);
            const bool differs = readBack.mid(0, 5) != "AB   " || readBack.mid(5, 5) != "CD   ";
            if (texts.contains(idsNotSent) != differs)
                return QStringLiteral("the read-back");
        }
        return {};
    }

    QString wrongUpload(const Run& run, const QString& path, const QStringList& texts)
    {
        const UploadOutcome expected = expectedUpload(run.records, run.at, run.injection.sent);
        if (texts != QStringList{expected.message})
            return "the upload's message, expected " + expected.message.simplified();
        if (QFile::exists(path) != expected.fileCreated)
            return QStringLiteral("whether the file was created");
        QFile file(path);
        const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (expected.fileCreated && written != expected.file)
            return QStringLiteral("the file: %1, expected %2")
                .arg(describe(written), describe(expected.file));
        tally.recordsChecked += int(expected.file.count("\r\r\n"));
        return {};
    }

    // Runs the operation once and returns what differs from what the fault should give. A hang,
    // a port left open or a timer left running fail at once.
    QString attempt(const Run& run)
    {
        arrange(run);
        const QString path = prompts.savePath.value();
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(control<QAbstractButton>(run.operation->button), Qt::LeftButton);
        const qint64 elapsedMs = took.elapsed();
        const QStringList texts = prompts.texts();
        const QString told = texts.isEmpty() ? QStringLiteral("nothing") : texts.join(" / ");
        const QString where = run.where + ", told " + told;

        ++operationsRun;
        ++tally.operations;
        tally.worstShareOfBound = qMax(tally.worstShareOfBound, double(elapsedMs) / boundMs(run));
        [&] {
            QVERIFY2(elapsedMs <= boundMs(run),
                     qPrintable(QStringLiteral("%1: took %2 ms, bound %3 ms")
                                    .arg(where)
                                    .arg(elapsedMs)
                                    .arg(boundMs(run))));
            verifyReleased(where);
        }();
        QString wrong = wrongTold(run, texts);
        if (wrong.isEmpty() && run.button == "Command8")
            wrong = wrongUpload(run, path, texts);
        if (wrong.isEmpty())
            tally.endings[texts.isEmpty() ? QStringLiteral("(nothing)")
                                          : texts.constLast().simplified()]++;
        return wrong.isEmpty() ? QString() : where + ": " + wrong;
    }

    // The outcome of a fault is fixed by what the reader sends: a run that comes out
    // differently is a fault of the program. The reader answers as a device does, whatever the
    // machine's load, so a run is made once.
    void runOne(const Run& run)
    {
        ++tally.faultAt[run.kind];
        if (run.button == "Command8")
            ++tally.uploads;
        const QString differs = attempt(run);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    // Each pass runs every operation once and the upload, whose file is at stake, twice more.
    // The fault kinds rotate, so each operation meets each kind several times, at random points
    // and with random bytes from a fixed seed. Every fourth pass is at the line's pace where the
    // fault allows. The passes come in quarters that ctest runs side by side; each quarter
    // draws the whole campaign from the seed and runs its own passes, so the quarters together
    // are the campaign that one run of all the passes makes.
    static constexpr int passes = 4 * faultKindCount;
    void runPasses(int quarter)
    {
        QList<const Operation*> pass;
        for (const Operation& operation : operations())
            pass << &operation;
        pass << pass.constLast() << pass.constLast();
        random.seed(seed);
        tally = Tally{};
        const int first = quarter * passes / 4;
        const int end = (quarter + 1) * passes / 4;
        QElapsedTimer took;
        took.start();
        for (int round = 0; round < end; ++round) {
            for (int i = 0; i < pass.size(); ++i) {
                const int kind = (round + i) % faultKindCount;
                const bool linePace = round % 4 == 1 && fitsTheLinesPace(kind);
                const Run run = plan(*pass.at(i), kind, linePace);
                if (round < first)
                    continue;
                tally.linePaceRuns += linePace;
                runOne(run);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        qInfo("fault campaign, passes %d to %d: %d operations (%d uploads, %d records checked "
              "byte for byte, %d at the line's pace) in %.1f s; the slowest took %.0f %% of its "
              "bound",
              first + 1, end, tally.operations, tally.uploads, tally.recordsChecked,
              tally.linePaceRuns, took.elapsed() / 1000.0, 100 * tally.worstShareOfBound);
        for (int kind = 0; kind < faultKindCount; ++kind)
            qInfo("  fault %-30s %4d", faultKinds[kind].name, tally.faultAt[kind]);
        for (auto it = tally.endings.cbegin(); it != tally.endings.cend(); ++it)
            qInfo("  ended with %-40s %4d", qPrintable('"' + it.key() + '"'), it.value());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        freshReader();
        comm1 = std::make_unique<QtSerialPort>([this](int port) {
            return port == 1 ? reader->devicePath()
                             : QString::fromLatin1(ReaderLine::missingDevice);
        });
        window = std::make_unique<MainWindow>(*comm1, probePort, &prompts);
    }
    void cleanupTestCase()
    {
        window.reset();
        comm1.reset();
        reader.reset();
    }

    void everyOperationUnderEveryFaultFirstQuarter() { runPasses(0); }
    void everyOperationUnderEveryFaultSecondQuarter() { runPasses(1); }
    void everyOperationUnderEveryFaultThirdQuarter() { runPasses(2); }
    void everyOperationUnderEveryFaultFourthQuarter() { runPasses(3); }
};

QTEST_MAIN(TestFaultCampaign)
#include "tst_fault_campaign.moc"
