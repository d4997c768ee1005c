// zr-reader collect: which records are new, each record once whatever ends the program (a
// stop, a crash at any file operation), --clear in the same session, two collects into one
// folder, and the refusals that leave the line untouched.
#include "collect/collect_targets.h"
#include "collect/sql_tables.h"
#include "operations/collect_state.h"
#include "support/collect_texts.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "support/placeholders.h"
#include "support/postgres_cluster.h"
#include "support/program_run.h"
#include "support/target_fixture.h"
#include "support/version_one.h"
#include "support/while_waiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

using namespace ReaderTexts;
using namespace CollectTexts;

namespace
{

// One collect of a row: what the reader holds then, and what the collect must find new.
struct Step {
    QList<QByteArray> holds;
    QByteArray identifiers = "ID001ID002";
    bool clear = false;
    QList<QByteArray> fresh; // the new records, appended in this order
    bool noMatchTold = false;
};
using Steps = QList<Step>;

const QByteArray a = "REC A", b = "REC B", c = "REC C", d = "REC D", x = "REC X";

// The day file that in-process runs write: the tests' PC clock fixes the date.
QString dayFileIn(const QString& folder)
{
    return QDir(folder).filePath(operationPcTime.date().toString("yyyy-MM-dd") + ".txt");
}

// Runs `step` from inside the wait under way once the reader has received `bytes` `times`,
// unless `context` has gone by then.
void once(QObject* context, SimulatedReader& reader, const QByteArray& bytes, int times,
          const std::function<void()>& step)
{
    whileWaiting(context, step,
                 [&reader, bytes, times] { return reader.received().count(bytes) >= times; });
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

CollectState::State stateIn(const QString& folder)
{
    const CollectState::Parsed parsed =
        CollectState::parse(contents(QDir(folder).filePath(".zr-collect-state")));
    return parsed.state.value_or(CollectState::State{});
}

// zr-reader as its own program on the reader, collecting into `folder`; `environment` adds.
struct CollectProgram : StartedProgram {
    void start(SimulatedReader& reader, const QString& folder, const QStringList& extra = {},
               const QStringList& environment = {})
    {
        ProgramOptions options;
        options.reader = &reader;
        options.environment = environment;
        startZrReader(*this, QStringList{"collect", folder} + extra, options);
        QVERIFY(process.waitForStarted());
    }

    // Empty when it ended by itself with status 0; else its status and what it told.
    QByteArray failure()
    {
        if (!killed() && process.exitCode() == ExitStatus::done)
            return {};
        return "status " + QByteArray::number(process.exitCode()) + ": " +
               process.readAllStandardError();
    }
};

// The whole collect that follows a crash: empty when it ended with status 0, else why not.
QByteArray wholeCollect(SimulatedReader& reader, const QString& folder)
{
    CollectProgram whole;
    whole.start(reader, folder);
    if (!whole.process.waitForFinished(30000))
        return "did not end within 30 s";
    return whole.failure();
}

// Each row once for every target: the folder's under its own name, the databases' after it.
template <typename... Values> void forEachTarget(const char* name, const Values&... values)
{
    for (const char* kind : targetKinds) {
        QTestData& row = qstrcmp(kind, "folder") == 0 ? QTest::newRow(name)
                                                      : QTest::addRow("%s, %s", name, kind);
        row << QString::fromLatin1(kind);
        ((row << values), ...);
    }
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestCollect : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    QString folder;
    PostgresCluster postgres;

    // A new, empty folder for each test function's row.
    QString freshFolder()
    {
        static int made = 0;
        return scratch.filePath(QStringLiteral("collect-%1").arg(++made));
    }

    // A new, empty target of a kind: a folder, a SQLite file, a database of the test's server.
    QString freshTarget(const QString& kind)
    {
        if (kind == "sqlite")
            return "sqlite:" + freshFolder() + ".db";
        if (kind == "postgresql")
            return postgres.createDatabase();
        return freshFolder();
    }

private slots:
    void initTestCase()
    {
        const QString problem = postgres.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init() { folder = freshFolder(); }

    // Each row is a run of collects into one folder; every collect's new records, output,
    // words on standard error and wire as the row says, and the day file holds each new
    // record once, in order.
    void whichRecordsAreNew_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Steps>("steps");
        forEachTarget("first collect", Steps{{{a, b, c}, "ID001ID002", false, {a, b, c}}});
        forEachTarget("more records", Steps{{{a, b}, "ID001ID002", false, {a, b}},
                                            {{a, b, c, d}, "ID001ID002", false, {c, d}}});
        forEachTarget("none new", Steps{{{a, b}, "ID001ID002", false, {a, b}},
                                        {{a, b}, "ID001ID002", false, {}}});
        forEachTarget("a reader that holds none",
                      Steps{{{}, "ID001ID002", false, {}}, {{a}, "ID001ID002", false, {a}}});
        forEachTarget("cleared elsewhere, fewer records",
                      Steps{{{a, b, c}, "ID001ID002", false, {a, b, c}},
                            {{d}, "ID001ID002", false, {d}, true}});
        forEachTarget("cleared elsewhere, as many, the first equal",
                      Steps{{{a, b}, "ID001ID002", false, {a, b}},
                            {{a, c}, "ID001ID002", false, {a, c}, true}});
        forEachTarget("after --clear", Steps{{{a, b}, "ID001ID002", true, {a, b}},
                                             {{c, d}, "ID001ID002", false, {c, d}}});
        forEachTarget("after --clear, the first record equal to an old one",
                      Steps{{{a, b}, "ID001ID002", true, {a, b}},
                            {{a, b, c}, "ID001ID002", false, {a, b, c}}});
        forEachTarget("another reader, then the first one back",
                      Steps{{{a, b}, "ID001ID002", false, {a, b}},
                            {{x, d}, "ID003ID004", false, {x, d}, true},
                            {{a, b, c}, "ID001ID002", false, {c}},
                            {{x, d, c}, "ID003ID004", false, {c}}});
        // The state keeps any byte of a record or an identifier: the reader is known again.
        QByteArray everyByteButCr;
        for (int code = 0; code < 256; ++code) {
            if (code != '\r')
                everyByteButCr += char(code);
        }
        const QByteArray oddIdentifiers("\xff \xe9;ID\x01\x7fZ\x80", 10);
        forEachTarget("every byte value",
                      Steps{{{everyByteButCr, a}, oddIdentifiers, false, {everyByteButCr, a}},
                            {{everyByteButCr, a, b}, oddIdentifiers, false, {b}}});
        forEachTarget("identifiers rewritten", Steps{{{a, b}, "ID001ID002", false, {a, b}},
                                                     {{a, b, c}, "NEW01NEW02", false, {c}}});
        // Two states match the same records: the one with the reader's identifiers is taken,
        // then the longer.
        const Steps twoStates{{{a, b}, "ID001ID002", false, {a, b}},
                              {{a}, "ID003ID004", false, {a}, true}};
        forEachTarget("two match, the same identifiers first",
                      twoStates + Steps{{{a, b, c}, "ID003ID004", false, {b, c}}});
        forEachTarget("two match, then the longer",
                      twoStates + Steps{{{a, b, c}, "ID005ID006", false, {c}}});
    }
    void whichRecordsAreNew()
    {
        QFETCH(QString, kind);
        QFETCH(Steps, steps);
        const QString into = kind == "folder" ? folder : freshTarget(kind);
        CommandLine line;
        // "lr" answered: no interval of silence before each collect's first record.
        line.reader.setStartAnswered(true);
        QByteArray expected;
        for (const Step& step : steps) {
            line.reader.setRecords(step.holds);
            line.reader.setIdentifiers(step.identifiers);
            line.reader.clearReceived();
            QStringList arguments{"collect", into};
            if (step.clear)
                arguments << "--clear";
            line.run(arguments);
            QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
            const QString where = kind == "folder" ? dayFileIn(folder) : into;
            QCOMPARE(line.out.data(), printed(step.fresh.size(), step.holds.size(), where));
            const QString told = noMatch(into, readerName(step.identifiers), step.holds.size());
            QCOMPARE(line.errors.data(), step.noMatchTold ? consoleLines(told) : QByteArray());
            const QByteArray sent = wire(step.holds.size(), step.clear);
            QCOMPARE(settledWire(line.reader, int(sent.size())), sent);
            expected += fileFor(step.fresh);
            if (kind == "folder")
                QCOMPARE(contents(dayFileIn(folder)), expected.isEmpty() ? "<missing>" : expected);
            QCOMPARE(recordsIn(line, into), expected);
        }
    }

    // --clear: "cl" goes out only once the new records and the state are on the disk, in the
    // same session; the reader's state then starts over. At the line's pace too.
    void clearAfterTheStateIsOnTheDisk_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("paced");
        forEachTarget("instant", false);
        forEachTarget("9600 baud", true);
    }
    void clearAfterTheStateIsOnTheDisk()
    {
        QFETCH(QString, kind);
        QFETCH(bool, paced);
        const QString into = kind == "folder" ? folder : freshTarget(kind);
        QByteArray fileWhenCleared, storedWhenCleared;
        CollectState::State stateWhenCleared;
        QList<qint64> takenWhenCleared;
        CommandLine line; // ends before what its steps fill
        line.reader.setLinePace(paced);
        line.reader.setThinkTime(paced ? 10 : 0);
        const QList<QByteArray> records = numberedRecords(6);
        line.reader.setRecords(records);
        // The reader thinks a tenth of the interval before it answers "cl": an answer quicker
        // than the program's next pass of its event loop would end the wait before the step.
        line.reader.setAnswerDelay("cl", 25);
        once(&line.comm1, line.reader, "cl\r", 1, [&] {
            fileWhenCleared = contents(dayFileIn(folder));
            stateWhenCleared = stateIn(folder);
            QString problem;
            storedWhenCleared =
                CollectTargets::recordLines(CollectAddress::parse(into), {}, &problem)
                    .value_or(problem.toUtf8());
            takenWhenCleared = takenIn(into);
        });
        line.run({"collect", into, "--clear"});
        QCOMPARE(line.status, ExitStatus::done);
        QCOMPARE(settledWire(line.reader, int(wire(6, true).size())), wire(6, true));
        if (kind == "folder") {
            QCOMPARE(fileWhenCleared, fileFor(records));
            QCOMPARE(stateWhenCleared.readers.size(), 1);
            QCOMPARE(stateWhenCleared.readers.first().taken, 6);
            QVERIFY(!stateWhenCleared.append);
            QCOMPARE(stateIn(folder).readers.first().taken, 0);
        }
        QCOMPARE(storedWhenCleared, fileFor(records));
        QCOMPARE(takenWhenCleared, QList<qint64>{6});
        QVERIFY(line.reader.records().isEmpty());
        QCOMPARE(takenIn(into), QList<qint64>{0});
    }

    // Without "END" there is no clear: a stop or a broken answer keeps the reader's records.
    void noClearWithoutTheEnd()
    {
        CommandLine line;
        line.reader.setRecords(numberedRecords(3));
        line.reader.queueReply("l", SimulatedReader::Reply{"xy"});
        line.run({"collect", folder, "--clear"});
        QCOMPARE(line.status, ExitStatus::readerFailed);
        QCOMPARE(line.errors.data(), consoleLines(commError));
        const QByteArray sent = "V\rw\rlr\rl\r";
        QCOMPARE(settledWire(line.reader, int(sent.size())), sent);
        QCOMPARE(line.reader.records().size(), 3);
    }

    // A stop (Ctrl+C, SIGTERM) keeps the new records received so far, counts them as taken
    // and exits 130; the next collect goes on after them. Records an earlier collect took
    // cannot be told from new ones before as many have come: then none is kept.
    void stopKeepsWhatCame_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<int>("takenBefore");
        QTest::addColumn<int>("stopAfter"); // requests the reader has received
        for (const char* by : {"zr-reader", "SIGTERM", "SIGINT"}) {
            QTest::addRow("%s, first collect", by) << by << 0 << 4;
            QTest::addRow("%s, after earlier records", by) << by << 3 << 8;
            QTest::addRow("%s, before the earlier records are through", by) << by << 10 << 3;
        }
    }
    void stopKeepsWhatCame()
    {
        QFETCH(QString, by);
        QFETCH(int, takenBefore);
        QFETCH(int, stopAfter);
        // At the line's pace these take over a second after the stop, which lands well before.
        const QList<QByteArray> records = numberedRecords(40);
        CommandLine line;
        // The separate program names the day file by the PC's own date: so do these.
        line.starting = [](ReaderCommand& command) {
            command.setPcClock(&QDateTime::currentDateTime);
        };
        line.reader.setRecords(records.mid(0, takenBefore));
        line.run({"collect", folder});
        QCOMPARE(line.status, ExitStatus::done);
        line.reader.setRecords(records);
        line.reader.clearReceived();

        QByteArray told;
        if (by == "zr-reader") {
            line.starting = [&](ReaderCommand& command) {
                command.setPcClock(&QDateTime::currentDateTime);
                once(line.thisRun(), line.reader, "l\r", stopAfter,
                     [&command] { command.requestStop(); });
            };
            line.run({"collect", folder});
            QCOMPARE(line.status, ExitStatus::interrupted);
            told = line.errors.data();
        } else {
            // A separate program at the line's pace, stopped by the signal.
            line.reader.setLinePace(true);
            line.reader.setThinkTime(10);
            CollectProgram program;
            program.start(line.reader, folder);
            QVERIFY(line.reader.waitForReceived(int(wire(stopAfter - 1).size()), 10000));
            ::kill(pid_t(program.process.processId()), by == "SIGTERM" ? SIGTERM : SIGINT);
            QVERIFY(program.process.waitForFinished(10000));
            QCOMPARE(program.process.exitCode(), ExitStatus::interrupted);
            told = program.process.readAllStandardError();
            line.reader.setLinePace(false);
            line.reader.setThinkTime(0);
        }
        // What the stop kept is what the file holds after the earlier records.
        const QByteArray kept = dayFiles(folder).mid(fileFor(records.mid(0, takenBefore)).size());
        const int keptRecords = int(kept.count("\r\r\n"));
        if (takenBefore >= stopAfter)
            QCOMPARE(keptRecords, 0);
        else
            QVERIFY2(keptRecords >= 1, told.constData());
        QCOMPARE(kept, fileFor(records.mid(takenBefore, keptRecords)));
        const QString file =
            QDir(folder).filePath(QDate::currentDate().toString("yyyy-MM-dd") + ".txt");
        QCOMPARE(told, consoleLines(stopped(keptRecords, file)));

        line.starting = [](ReaderCommand& command) {
            command.setPcClock(&QDateTime::currentDateTime);
        };
        line.run({"collect", folder});
        QCOMPARE(line.status, ExitStatus::done);
        QCOMPARE(dayFiles(folder), fileFor(records));
    }

    // SIGKILL at every file operation of a collect in turn (each write cut in half, each
    // flush, each rename, each cut-back), and at points of the upload; after each, one whole
    // collect: every record in the day files once, in order.
    void killedAnywhereNeitherLosesNorRepeats()
    {
        const QList<QByteArray> records = numberedRecords(12);
        // Kills the collects at the points of `plan` one after the other, then runs a whole
        // one: how many of the points were reached, and whether each record is there once.
        auto survives = [&](const QStringList& plan) {
            const QString into = freshFolder();
            SimulatedReader reader;
            reader.setStartAnswered(true);
            // An earlier night's records, taken by a whole collect.
            reader.setRecords(records.mid(0, 4));
            CollectProgram first;
            first.start(reader, into);
            first.process.waitForFinished(10000);
            reader.setRecords(records.mid(0, 8));
            int reached = 0;
            for (const QString& point : plan) {
                CollectProgram killed;
                killed.start(
                    reader, into, {},
                    {"LD_PRELOAD=" ZR_KILL_AT, "ZR_KILL_AT=" + point, "ZR_KILL_IN=" + into});
                killed.process.waitForFinished(10000);
                reached += killed.killed() ? 1 : 0;
            }
            reader.setRecords(records);
            const QByteArray failure = wholeCollect(reader, into);
            const bool once = failure.isEmpty() && dayFiles(into) == fileFor(records);
            if (!once)
                qWarning() << plan << "then a whole collect:" << failure << dayFiles(into);
            return std::pair(reached, once);
        };
        int cutBacksReached = 0;
        for (const char* operation : {"write", "fsync", "rename"}) {
            int reached = 0;
            for (int n = 1;; ++n) {
                const QString point = QStringLiteral("%1 %2").arg(operation).arg(n);
                const auto [killed, once] = survives({point});
                QVERIFY2(once, qPrintable(point));
                if (killed == 0)
                    break;
                ++reached;
                // The next collect killed too, in its own recovery's cut-back.
                const auto [killedTwice, onceStill] = survives({point, "ftruncate 1"});
                QVERIFY2(onceStill, qPrintable(point + ", then ftruncate 1"));
                cutBacksReached += killedTwice - 1;
            }
            // The library was loaded and the operation is among the collect's.
            QVERIFY2(reached >= 2, operation);
        }
        QVERIFY(cutBacksReached >= 1);
    }

    void killedDuringTheUpload_data()
    {
        QTest::addColumn<int>("requests");
        for (int requests : {1, 3, 5, 7})
            QTest::addRow("after %d requests", requests) << requests;
    }
    void killedDuringTheUpload()
    {
        QFETCH(int, requests);
        const QList<QByteArray> records = numberedRecords(9);
        SimulatedReader reader;
        reader.setStartAnswered(true);
        reader.setRecords(records.mid(0, 3));
        CollectProgram first;
        first.start(reader, folder);
        QVERIFY(first.process.waitForFinished(10000));
        reader.setRecords(records.mid(0, 6));
        reader.setLinePace(true);
        reader.clearReceived();
        CollectProgram killed;
        killed.start(reader, folder);
        QVERIFY(reader.waitForReceived(int(wire(requests - 1).size()), 10000));
        ::kill(pid_t(killed.process.processId()), SIGKILL);
        QVERIFY(killed.process.waitForFinished(10000));
        reader.setLinePace(false);
        reader.setRecords(records);
        QCOMPARE(wholeCollect(reader, folder), QByteArray());
        QCOMPARE(dayFiles(folder), fileFor(records));
    }

    // Two collects into one folder at once: the second waits for the first (and says so),
    // and their records stand in the day file one reader after the other.
    void secondCollectWaits()
    {
        SimulatedReader first, second;
        // Two seconds of records at the line's pace: time enough for the second to start and
        // find the folder held, however loaded the machine.
        const QList<QByteArray> firstRecords = numberedRecords(60);
        const QList<QByteArray> secondRecords{x, d};
        first.setRecords(firstRecords);
        second.setRecords(secondRecords);
        second.setIdentifiers("ID003ID004");
        first.setLinePace(true);
        first.setAnswerDelay("l", 20);
        second.setLinePace(true);
        CollectProgram one, two;
        one.start(first, folder);
        QVERIFY(first.waitForReceived(int(wire(0).size()), 10000));
        two.start(second, folder);
        QVERIFY(one.process.waitForFinished(20000));
        QVERIFY(two.process.waitForFinished(20000));
        QCOMPARE(one.failure(), QByteArray());
        const QByteArray told = two.process.readAllStandardError();
        QVERIFY2(!two.killed() && two.process.exitCode() == ExitStatus::done, told.constData());
        QCOMPARE(told, consoleLines(waiting(folder)) +
                           consoleLines(noMatch(folder, readerName("ID003ID004"), 2)));
        QCOMPARE(dayFiles(folder), fileFor(firstRecords) + fileFor(secondRecords));
    }

    // SIGKILL at random moments of collects into each target, then one whole collect: every
    // record taken once, in order. The moments spread over a whole run, commits included.
    void killedAtRandomMoments_data()
    {
        QTest::addColumn<QString>("kind");
        forEachTarget("killed at random moments");
    }
    void killedAtRandomMoments()
    {
        QFETCH(QString, kind);
        const QString into = kind == "folder" ? folder : freshTarget(kind);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const QList<QByteArray> records = numberedRecords(12);
        SimulatedReader reader;
        reader.setStartAnswered(true);
        reader.setRecords(records.mid(0, 4));
        QElapsedTimer run;
        run.start();
        QCOMPARE(wholeCollect(reader, into), QByteArray());
        const int runMs = int(run.elapsed());
        reader.setRecords(records.mid(0, 8));
        for (int kill = 0; kill < 8; ++kill) {
            CollectProgram killed;
            killed.start(reader, into);
            QThread::msleep(random.bounded(runMs + 1));
            ::kill(pid_t(killed.process.processId()), SIGKILL);
            QVERIFY(killed.process.waitForFinished(10000));
        }
        reader.setRecords(records);
        QCOMPARE(wholeCollect(reader, into), QByteArray());
        QString problem;
        QVERIFY2(CollectTargets::recordLines(CollectAddress::parse(into), {}, &problem) ==
                     fileFor(records),
                 qPrintable(QStringLiteral("seed %1 %2").arg(seed).arg(problem)));
    }

    // SIGKILL at every write and every flush of a collect into a SQLite file in turn, then one
    // whole collect: every record once, in order.
    void killedAtEverySqliteWrite_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("pwrite") << "pwrite";
        QTest::newRow("fsync") << "fsync";
    }
    void killedAtEverySqliteWrite()
    {
        QFETCH(QString, operation);
        const QList<QByteArray> records = numberedRecords(12);
        int reached = 0;
        for (int n = 1;; ++n) {
            const QString point = QStringLiteral("%1 %2").arg(operation).arg(n);
            const QString into = freshFolder();
            QDir().mkpath(into);
            const QString database = "sqlite:" + into + "/records.db";
            SimulatedReader reader;
            reader.setStartAnswered(true);
            reader.setRecords(records.mid(0, 4));
            QCOMPARE(wholeCollect(reader, database), QByteArray());
            reader.setRecords(records.mid(0, 8));
            CollectProgram killed;
            killed.start(reader, database, {},
                         {"LD_PRELOAD=" ZR_KILL_AT, "ZR_KILL_AT=" + point, "ZR_KILL_IN=" + into});
            QVERIFY(killed.process.waitForFinished(10000));
            reader.setRecords(records);
            QCOMPARE(wholeCollect(reader, database), QByteArray());
            QString problem;
            QVERIFY2(CollectTargets::recordLines(CollectAddress::parse(database), {}, &problem) ==
                         fileFor(records),
                     qPrintable(point + " " + problem));
            if (!killed.killed())
                break;
            ++reached;
        }
        QVERIFY2(reached >= 2, qPrintable(operation));
    }

    // Collects of several readers into one database at once: none waits for a whole upload,
    // each commits whole, and each reader's records stand together.
    void collectsAtOnceIntoOneDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void collectsAtOnceIntoOneDatabase()
    {
        QFETCH(QString, kind);
        const QString into = freshTarget(kind);
        constexpr int readers = 3;
        SimulatedReader reader[readers];
        QList<QByteArray> taken[readers];
        for (int r = 0; r < readers; ++r) {
            for (const QByteArray& record : numberedRecords(40))
                taken[r] << "READER " + QByteArray::number(r) + " " + record;
            reader[r].setRecords(taken[r]);
            reader[r].setStartAnswered(true);
            reader[r].setIdentifiers("ID00" + QByteArray::number(r) + "ID00X");
        }
        // Declared after the readers: they end first.
        CollectProgram program[readers];
        for (int r = 0; r < readers; ++r)
            program[r].start(reader[r], into);
        for (int r = 0; r < readers; ++r) {
            QVERIFY(program[r].process.waitForFinished(20000));
            QCOMPARE(program[r].failure(), QByteArray());
            // Standard error holds zr-reader's own words alone: none of the driver's or the
            // server's, whichever collect made the tables. A reader that finds others' pointers
            // there hears that its records are all new.
            const QByteArray errors = program[r].process.readAllStandardError();
            const QByteArray allNew = consoleLines(
                noMatch(into, readerName("ID00" + QByteArray::number(r) + "ID00X"), 40));
            QVERIFY2(errors.isEmpty() || errors == allNew, errors.constData());
        }
        QString problem;
        const QByteArray stored =
            CollectTargets::recordLines(CollectAddress::parse(into), {}, &problem)
                .value_or(QByteArray());
        QVERIFY2(!stored.isEmpty(), qPrintable(problem));
        int order[readers] = {0, 1, 2};
        bool whole = false;
        do {
            QByteArray expected;
            for (int r : order)
                expected += fileFor(taken[r]);
            whole = whole || stored == expected;
        } while (std::next_permutation(order, order + readers));
        QVERIFY2(whole, stored.constData());
    }

    // The server gone while the records come: nothing is committed, the reader is not
    // cleared, and the next collect takes the records. Whether the commit landed cannot be
    // asked of a server that is gone: the collect says it is not known.
    void serverStoppedMidCollect()
    {
        const QString into = freshTarget("postgresql");
        const QList<QByteArray> records = numberedRecords(6);
        CommandLine line;
        line.reader.setRecords(records);
        QString stopped;
        once(&line.comm1, line.reader, "l\r", 3, [&] { stopped = postgres.stop(); });
        line.run({"collect", into, "--clear"});
        const QString restarted = postgres.start();
        QVERIFY2(stopped.isEmpty() && restarted.isEmpty(), qPrintable(stopped + restarted));
        QCOMPARE(line.status, ExitStatus::fileFailed);
        QVERIFY2(line.errors.data().startsWith("Collect failed: it is not known whether the new "
                                               "records were saved (the next collect takes any "
                                               "that were not)\n" +
                                               into.toUtf8() + ": "),
                 line.errors.data().constData());
        QCOMPARE(settledWire(line.reader, int(wire(6).size())), wire(6));
        QCOMPARE(line.reader.records(), records);
        line.run({"collect", into});
        QCOMPARE(line.status, ExitStatus::done);
        QCOMPARE(line.out.data(), printed(6, 6, into));
        QCOMPARE(recordsIn(line, into), fileFor(records));
    }

    // records gives back what the collects took, the same bytes from every target, all days or
    // one.
    void recordsAreTheSameFromEveryTarget()
    {
        QByteArray fromFolder;
        for (const char* kind : targetKinds) {
            const QString into = freshTarget(kind);
            CommandLine line;
            line.reader.setStartAnswered(true);
            const QByteArray everyByte = QByteArray("\x00\x01\x80\xff\n\x1a \"'\\", 10);
            const Steps steps{{{a, everyByte}, "ID001ID002", true, {}},
                              {{x}, "ID003ID004", false, {}},
                              {{c, d}, "ID001ID002", false, {}},
                              {{x, b}, "ID003ID004", false, {}}};
            for (const Step& step : steps) {
                line.reader.setRecords(step.holds);
                line.reader.setIdentifiers(step.identifiers);
                line.run(step.clear ? QStringList{"collect", into, "--clear"}
                                    : QStringList{"collect", into});
                QCOMPARE(line.status, ExitStatus::done);
            }
            const QByteArray all = recordsIn(line, into);
            QCOMPARE(all, fileFor({a, everyByte, x, c, d, b}));
            const QString today = operationPcTime.date().toString("yyyy-MM-dd");
            QCOMPARE(recordsIn(line, into, today), all);
            QCOMPARE(recordsIn(line, into, "2001-01-01"), QByteArray());
            if (qstrcmp(kind, "folder") == 0)
                fromFolder = dayFiles(into);
            QCOMPARE(all, fromFolder);
        }
    }

    // What cannot work is refused with status 4 and one line, before a byte goes to the
    // reader: a folder that cannot be made or written, a state that cannot be read.
    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("told"); // FOLDER stands for the folder
        const QString header = "zr-reader collect state 1\n";
        QTest::newRow("folder under a file")
            << "file"
            << "Collect not started: cannot make the folder FOLDER/sub: Not a directory";
        QTest::newRow("folder the system will not write in")
            << "sys"
            << "Collect not started: cannot write in the folder /sys: Permission denied";
        QTest::newRow("state of another program")
            << "state:some settings\n"
            << badState("FOLDER", "not a state that zr-reader collect wrote");
        QTest::newRow("state of a newer zr-reader")
            << "state:zr-reader collect state 2\nreader 1\n"
            << badState("FOLDER",
                        "format 2, which this zr-reader does not know (it reads format 1)");
        QTest::newRow("state cut short")
            << "cut" << badState("FOLDER", "damaged: its check does not match");
        QTest::newRow("state with a byte changed")
            << "changed" << badState("FOLDER", "damaged: its check does not match");
    }
    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QString, setUp);
        QFETCH(QString, told);
        CommandLine line;
        line.reader.setRecords({a, b});
        QStringList arguments{"collect", folder};
        if (setUp == "file") {
            writeAll(folder, "a file");
            arguments = QStringList{"collect", folder + "/sub"};
        } else if (setUp == "sys") {
            if (QFileInfo("/sys").isWritable() &&
                QFile("/sys/.zr-collect-lock").open(QIODevice::WriteOnly))
                QSKIP("/sys takes files here");
            arguments = QStringList{"collect", "/sys"};
        } else if (setUp.startsWith("state:")) {
            QDir().mkpath(folder);
            writeAll(folder + "/.zr-collect-state", setUp.mid(6).toLatin1());
        } else if (setUp == "cut" || setUp == "changed") {
            line.run({"collect", folder});
            QCOMPARE(line.status, ExitStatus::done);
            QByteArray state = contents(folder + "/.zr-collect-state");
            if (setUp == "cut")
                state.chop(20);
            else
                state[state.indexOf("\nreader ") + 8] = '7';
            writeAll(folder + "/.zr-collect-state", state);
            line.reader.clearReceived();
        }
        const QByteArray fileBefore = contents(dayFileIn(folder));
        line.run(arguments);
        QCOMPARE(line.status, ExitStatus::fileFailed);
        QCOMPARE(line.errors.data(), consoleLines(told.replace("FOLDER", folder)));
        QCOMPARE(line.out.data(), QByteArray());
        QCOMPARE(settledWire(line.reader, 0), QByteArray());
        QCOMPARE(contents(dayFileIn(folder)), fileBefore);
    }

    // A database that cannot be used is refused before a byte goes to the reader: status 4
    // and one line naming what failed; a URI holding a password is wrong usage (status 2), and
    // the password is never repeated. TARGET stands for the target, DB for a new database.
    void databaseRefusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told"); // its start; the rest is the driver's
        const QString notStarted = "Collect not started: TARGET: ";
        const QString newer = notStarted + QStringLiteral("its tables are of version %1, which "
                                                          "this zr-reader does not know (it "
                                                          "knows version %2)\n")
                                               .arg(SqlTables::version + 1)
                                               .arg(SqlTables::version);
        const QString password = "zr-reader: 'collect': a PostgreSQL URI may not hold a "
                                 "password: keep it in ~/.pgpass (or the file PGPASSFILE names), "
                                 "or let the server know you otherwise\n";
        QTest::newRow("sqlite, in a folder that is not there") << "sqlite:FOLDER/not/there.db"
                                                               << "" << 4 << notStarted;
        QTest::newRow("sqlite, a file that is no database") << "sqlite:FOLDER/text.db"
                                                            << "text" << 4 << notStarted;
        QTest::newRow("sqlite, tables of a newer zr-reader") << "sqlite:FOLDER/newer.db"
                                                             << "newer" << 4 << newer;
        QTest::newRow("postgresql, tables of a newer zr-reader") << "DB"
                                                                 << "newer" << 4 << newer;
        QTest::newRow("postgresql, a database that is not there")
            << "postgresql://postgres@/zr_not_there?host=SOCKET"
            << "" << 4 << notStarted;
        QTest::newRow("postgresql, the server stopped before the run")
            << "DB"
            << "stopped" << 4 << notStarted;
        QTest::newRow("postgresql, a parameter the server's library does not know")
            << "postgresql://postgres@/postgres?host=SOCKET&no_such_thing=1"
            << "" << 4 << notStarted;
        QTest::newRow("postgresql, a port that is no number")
            << "postgresql://postgres@:x/postgres?host=SOCKET"
            << "" << 4
            << "Collect not started: the PostgreSQL URI cannot be used: the port is not a "
               "number from 1 to 65535\n";
        QTest::newRow("postgresql, a password in the user's part")
            << "postgresql://postgres:s3cret@/postgres?host=SOCKET"
            << "" << 2 << password;
        QTest::newRow("postgresql, a password as a parameter")
            << "postgres:///postgres?host=SOCKET&password=s3cret"
            << "" << 2 << password;
    }
    void databaseRefusedBeforeAnythingIsSent()
    {
        QFETCH(QString, target);
        QFETCH(QString, setUp);
        QFETCH(int, status);
        QFETCH(QString, told);
        QDir().mkpath(folder);
        target = target == "DB" ? freshTarget("postgresql")
                                : withPlaceholders(target, {{"FOLDER", folder},
                                                            {"SOCKET", postgres.socketFolder()}});
        told.replace("TARGET", target);
        if (setUp == "text")
            writeAll(target.mid(7), "some text, not a database\n");
        if (setUp == "newer") {
            QVERIFY(makeNewerTables(target));
        }
        if (setUp == "stopped")
            QCOMPARE(postgres.stop(), QString());
        SimulatedReader reader;
        reader.setRecords({a, b});
        CollectProgram program;
        program.start(reader, target);
        QVERIFY(program.process.waitForFinished(20000));
        if (setUp == "stopped")
            QCOMPARE(postgres.start(), QString());
        const QByteArray errors = program.process.readAllStandardError();
        QCOMPARE(program.process.exitCode(), status);
        QVERIFY2(errors.startsWith(told.toUtf8()) && errors.count('\n') == 1 + (status == 2),
                 errors.constData());
        QVERIFY(!errors.contains("s3cret"));
        QCOMPARE(program.process.readAllStandardOutput(), QByteArray());
        QCOMPARE(settledWire(reader, 0), QByteArray());
    }

    // A stop keeps the records received so far in a database too, told as for a folder, and
    // the next collect goes on after them.
    void stopIntoADatabaseKeepsWhatCame_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void stopIntoADatabaseKeepsWhatCame()
    {
        QFETCH(QString, kind);
        const QString into = freshTarget(kind);
        const QList<QByteArray> records = numberedRecords(20);
        CommandLine line;
        line.reader.setRecords(records);
        line.starting = [&](ReaderCommand& command) {
            once(line.thisRun(), line.reader, "l\r", 5, [&command] { command.requestStop(); });
        };
        line.run({"collect", into, "--clear"});
        QCOMPARE(line.status, ExitStatus::interrupted);
        const QByteArray told = line.errors.data();
        const QByteArray kept = recordsIn(line, into);
        const int keptRecords = int(kept.count("\r\r\n"));
        QVERIFY(keptRecords >= 1 && keptRecords < 20);
        QCOMPARE(kept, fileFor(records.mid(0, keptRecords)));
        QCOMPARE(told, consoleLines(stopped(keptRecords, into)));
        line.starting = nullptr;
        line.run({"collect", into});
        QCOMPARE(line.status, ExitStatus::done);
        QCOMPARE(line.out.data(), printed(20 - keptRecords, 20, into));
        QCOMPARE(recordsIn(line, into), fileFor(records));
        QCOMPARE(line.reader.records(), records);
    }

    // Beside each record a database keeps its reader, its place in the reader since the last
    // clear, the day, the host and the port; and a row for each run. The same reader back on
    // another port continues its pointer; a clear retires the reader's row, and its records
    // start over under a new one.
    void databaseKeepsWhereAndWhen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void databaseKeepsWhereAndWhen()
    {
        QFETCH(QString, kind);
        const QString into = freshTarget(kind);
        CommandLine line;
        line.reader.setRecords({a, b});
        line.run({"--port", line.reader.devicePath(), "collect", into});
        QCOMPARE(line.status, ExitStatus::done);
        line.reader.setRecords({a, b, c});
        line.run({"--port", "1", "collect", into, "--clear"});
        QCOMPARE(line.status, ExitStatus::done);
        line.reader.setRecords({d});
        line.run({"collect", into});
        QCOMPARE(line.status, ExitStatus::done);
        const QString day = operationPcTime.date().toString("yyyy-MM-dd");
        const QString host = QSysInfo::machineHostName();
        const QString device = line.reader.devicePath();
        // Readers as the first, the second, whatever numbers their rows took.
        QCOMPARE(rowsIn(into, "SELECT dense_rank() OVER (ORDER BY reader), position, day, host, "
                              "port FROM zr_records ORDER BY id"),
                 (QList<QStringList>{{"1", "1", day, host, device},
                                     {"1", "2", day, host, device},
                                     {"1", "3", day, host, "1"},
                                     {"2", "1", day, host, "1"}}));
        QCOMPARE(rowsIn(into, "SELECT status, new_records, host, port FROM zr_runs ORDER BY id"),
                 (QList<QStringList>{{"complete", "2", host, device},
                                     {"complete", "1", host, "1"},
                                     {"cleared", "0", host, "1"},
                                     {"complete", "1", host, "1"}}));
        QCOMPARE(takenIn(into), QList<qint64>{1});
    }

    // Tables of version 1, an earlier zr-reader's: a collect whose role may alter them brings
    // them to this version, and goes on from the pointer they hold; records reads them first.
    void versionOneUpgraded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void versionOneUpgraded()
    {
        QFETCH(QString, kind);
        const QString into = freshTarget(kind);
        if (kind == "sqlite")
            QVERIFY(QDir().mkpath(QFileInfo(into.mid(7)).path()));
        for (const QString& statement : versionOneTables(kind == "sqlite", {a, b}))
            QCOMPARE(rowsIn(into, statement), QList<QStringList>{});
        CommandLine line;
        QCOMPARE(recordsIn(line, into), fileFor({a, b}));
        line.reader.setRecords({a, b, c});
        line.run({"collect", into, "--clear"});
        QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
        QCOMPARE(line.out.data(), printed(1, 3, into));
        QCOMPARE(rowsIn(into, "SELECT version FROM zr_schema"),
                 QList<QStringList>{{QString::number(SqlTables::version)}});
        QCOMPARE(recordsIn(line, into), fileFor({a, b, c}));
    }

    // records reads and never makes: a target that is not there is refused with status 4 and
    // stays not there; a password in a URI is wrong usage, and not repeated.
    void recordsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told"); // its start
        QTest::newRow("a folder that is not there")
            << "FOLDER/none" << 4 << "Cannot read the records: FOLDER/none is no folder\n";
        QTest::newRow("a SQLite file that is not there")
            << "sqlite:FOLDER/none.db" << 4
            << "Cannot read the records: sqlite:FOLDER/none.db: there is no file FOLDER/none.db\n";
        QTest::newRow("a password in the URI")
            << "postgresql://postgres:s3cret@/postgres?host=SOCKET" << 2
            << "zr-reader: 'records': a PostgreSQL URI may not hold a password: ";
        QTest::newRow("a client key's password in the URI")
            << "postgresql://postgres@/postgres?host=SOCKET&sslpassword=s3cret" << 2
            << "zr-reader: 'records': a PostgreSQL URI may not hold a password: ";
    }
    void recordsRefused()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QString, told);
        QDir().mkpath(folder);
        target =
            withPlaceholders(target, {{"FOLDER", folder}, {"SOCKET", postgres.socketFolder()}});
        told.replace("FOLDER", folder);
        const ProgramRun program = runZrReader({"records", target});
        QCOMPARE(program.status, status);
        QVERIFY2(program.errors.startsWith(told.toUtf8()) && !program.errors.contains("s3cret"),
                 program.errors.constData());
        QCOMPARE(program.out, QByteArray());
        QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

private:
    // The tables a later zr-reader might make: its version is 2.
    static bool makeNewerTables(const QString& target)
    {
        const CollectAddress::Address address = CollectAddress::parse(target);
        const bool sqlite = address.kind == CollectAddress::Kind::Sqlite;
        bool made = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", "newer");
            db.setDatabaseName(sqlite ? address.path : address.server.database);
            db.setHostName(address.server.host);
            db.setUserName(address.server.user);
            QSqlQuery query(db);
            made = db.open() && query.exec("CREATE TABLE zr_schema (version integer NOT NULL)") &&
                   query.exec(QStringLiteral("INSERT INTO zr_schema VALUES (%1)")
                                  .arg(SqlTables::version + 1));
            db.close();
        }
        QSqlDatabase::removeDatabase("newer");
        return made;
    }
};

QTEST_GUILESS_MAIN(TestCollect)
#include "tst_collect.moc"
