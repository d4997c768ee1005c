// zr-reader collect --clear on a line that says something other than the reader's answers: a
// line that echoes, a reader logging live lines, an "END" cut by a pause, a line lost around
// "cl", a commit that takes too long. None of them costs or doubles a record across this
// collect and the next, and none clears a reader that was not shown empty.
#include "support/answer_cutter.h"
#include "support/collect_texts.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "support/postgres_cluster.h"
#include "support/program_run.h"
#include "support/target_fixture.h"
#include "support/while_waiting.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <future>
#include <thread>

using namespace ReaderTexts;
using namespace CollectTexts;

namespace
{

using Arrange = std::function<void(SimulatedReader&)>;
using Answer = SimulatedReader::Reply;

const QList<QByteArray> held{"REC 1", "ENDOFSHIFT", "REC 3"};
const QByteArray later = "REC 4";

// The reader sends a line of its own right before (or after) its answer to the n-th "l".
Arrange liveLine(int request, bool before)
{
    return [=](SimulatedReader& reader) {
        reader.setAnswerAt("l", request, [before](const QByteArray& answer) {
            return Answer{before ? "LIVE 9\r" + answer : answer + "LIVE 9\r"};
        });
    };
}

// The answer to the n-th `command`, and then nothing more: the line is lost.
Arrange lostAfter(const QByteArray& command, int occurrence)
{
    return [=](SimulatedReader& reader) {
        reader.setAnswerAt(command, occurrence, [](const QByteArray& answer) {
            Answer lost{answer};
            lost.thenSilent = true;
            return lost;
        });
    };
}

QByteArray upload(int requests)
{
    return "V\rw\rlr\r" + QByteArray("l\r").repeated(requests);
}

} // namespace

Q_DECLARE_METATYPE(Arrange)

class TestClearProof : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    int made = 0;
    PostgresCluster postgres;

    QString freshFolder() { return scratch.filePath(QStringLiteral("collect-%1").arg(++made)); }

    QString freshDatabase(const QString& kind)
    {
        return kind == "sqlite" ? "sqlite:" + freshFolder() + ".db" : postgres.createDatabase();
    }

private slots:
    void initTestCase()
    {
        postgres.alsoListenOnLoopback();
        const QString problem = postgres.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Each row: the first collect --clear on a line that misbehaves so, its status, words,
    // wire and what it stored; then, on a line that behaves, one more record on the reader and
    // a second collect --clear: every record stored once, in order, and the reader empty.
    void neitherLostNorDoubled_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("readerCleared");

        const int all = int(held.size());
        const QByteArray whole = upload(all + 1);
        QTest::newRow("a loopback plug")
            << Arrange([](SimulatedReader& r) { r.setEcho(true), r.setSilent(true); })
            << ExitStatus::readerFailed << echoRefused << QByteArray("V\r") << 0 << false;
        QTest::newRow("a modem in echo mode")
            << Arrange([](SimulatedReader& r) { r.setEcho(true); }) << ExitStatus::readerFailed
            << echoRefused << QByteArray("V\r") << 0 << false;
        QTest::newRow("a live line before the first answer")
            << liveLine(1, true) << ExitStatus::readerFailed << unaskedRefused << whole << 0
            << false;
        QTest::newRow("a live line after the first answer")
            << liveLine(1, false) << ExitStatus::readerFailed << unaskedRefused << whole << 0
            << false;
        QTest::newRow("a live line before the last answer")
            << liveLine(all, true) << ExitStatus::readerFailed << unaskedRefused << whole << 0
            << false;
        QTest::newRow("a live line after END")
            << liveLine(all + 1, false) << ExitStatus::readerFailed << unaskedRefused << whole << 0
            << false;
        // "ENDOFSHIFT" paused after its first three characters for twice the interval.
        QTest::newRow("END without its CR") << Arrange([](SimulatedReader& r) {
            r.setAnswerAt("l", 2, [](const QByteArray& answer) {
                return Answer{answer, 0, -1, 3, 500};
            });
        }) << ExitStatus::notCleared << endWithoutCr
                                            << upload(2) << 1 << false;
        QTest::newRow("the line lost after END")
            << lostAfter("l", all + 1) << ExitStatus::notCleared << clearNotShown << wire(all, true)
            << all << false;
        QTest::newRow("the line lost after cl") << lostAfter("cl", 1) << ExitStatus::notCleared
                                                << clearNotShown << wire(all, true) << all << true;
        QTest::newRow("a record read between cl and its proof") << Arrange([](SimulatedReader& r) {
            r.setAnswerAt("cl", 1,
                          [](const QByteArray& answer) { return Answer{answer + "LIVE 9\r"}; });
        }) << ExitStatus::notCleared << clearNotShown << wire(all, true)
                                                                << all << true;
    }
    void neitherLostNorDoubled()
    {
        QFETCH(Arrange, arrange);
        QFETCH(int, status);
        QFETCH(QString, told);
        QFETCH(QByteArray, sent);
        QFETCH(int, stored);
        QFETCH(bool, readerCleared);
        const QString folder = freshFolder();
        CommandLine line;
        line.reader.setRecords(held);
        arrange(line.reader);
        line.run({"collect", folder, "--clear"});
        QCOMPARE(line.status, status);
        QCOMPARE(line.errors.data(), consoleLines(told));
        QCOMPARE(settledWire(line.reader, int(sent.size())), sent);
        QCOMPARE(recordsIn(line, folder), fileFor(held.mid(0, stored)));
        QCOMPARE(line.reader.records().isEmpty(), readerCleared);

        // What the reader still sends of the first collect's answers goes before the second.
        QTest::qWait(600);
        line.reader.clearAnswersAt();
        line.reader.setEcho(false);
        line.reader.setSilent(false);
        line.reader.setRecords(line.reader.records() + QList<QByteArray>{later});
        line.run({"collect", folder, "--clear"});
        QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
        QCOMPARE(recordsIn(line, folder), fileFor(held + QList<QByteArray>{later}));
        QVERIFY(line.reader.records().isEmpty());
    }

    // Readers as they come, on lines that say nothing else: each is cleared, shown empty, and
    // its pointer starts over; none is taken for a line that talks unasked.
    void aReaderAsItComesIsCleared_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::newRow("instant") << Arrange([](SimulatedReader&) {});
        QTest::newRow("CR LF line ends")
            << Arrange([](SimulatedReader& r) { r.setCrLfLineEnds(true); });
        QTest::newRow("CR LF line ends, 9600 baud") << Arrange([](SimulatedReader& r) {
            r.setCrLfLineEnds(true);
            r.setLinePace(true);
            r.setThinkTime(10);
        });
        QTest::newRow("lr answered, cl not") << Arrange([](SimulatedReader& r) {
            r.setStartAnswered(true);
            r.setStoresAnswered(false);
        });
        QTest::newRow("9600 baud, thinking") << Arrange([](SimulatedReader& r) {
            r.setLinePace(true);
            r.setThinkTime(20);
        });
    }
    void aReaderAsItComesIsCleared()
    {
        QFETCH(Arrange, arrange);
        const QString folder = freshFolder();
        CommandLine line;
        line.reader.setRecords(held);
        arrange(line.reader);
        line.run({"collect", folder, "--clear"});
        QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
        QCOMPARE(line.errors.data(), QByteArray());
        QCOMPARE(settledWire(line.reader, int(wire(held.size(), true).size())),
                 wire(held.size(), true));
        QVERIFY(line.reader.records().isEmpty());
        QCOMPARE(takenIn(folder), QList<qint64>{0});
        QCOMPARE(recordsIn(line, folder), fileFor(held));
    }

    // Another program holds SQLite's write lock from "END" on for twice the bound: the commit
    // still ends, but "cl" does not go that night.
    void noClearPastTheBound()
    {
        const QString database = freshFolder() + ".db";
        const QString target = "sqlite:" + database;
        CommandLine line;
        line.reader.setRecords(held);
        line.run({"collect", target}); // the tables made, the records taken
        QCOMPARE(line.status, ExitStatus::done);
        line.reader.setRecords(held + QList<QByteArray>{later});
        line.reader.clearReceived();
        std::promise<void> holding;
        std::thread holder;
        whileWaiting(
            &line.comm1,
            [&] {
                holder = std::thread([&database, &holding] {
                    {
                        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
                        db.setDatabaseName(database);
                        QSqlQuery query(db);
                        if (db.open())
                            query.exec("BEGIN IMMEDIATE");
                        holding.set_value();
                        QThread::msleep(4000);
                        query.exec("ROLLBACK");
                    }
                    QSqlDatabase::removeDatabase("holder");
                });
                holding.get_future().wait();
            },
            [&line] { return line.reader.received().count("l\r") >= 5; });
        line.run({"collect", target, "--clear"});
        holder.join();
        QCOMPARE(line.status, ExitStatus::notCleared);
        const QByteArray errors = line.errors.data();
        QVERIFY2(errors.startsWith(consoleLines(notCleared).chopped(1) + "saving them took "),
                 errors.constData());
        QCOMPARE(line.out.data(), printed(1, 4, target));
        QCOMPARE(settledWire(line.reader, int(upload(5).size())), upload(5));
        QCOMPARE(recordsIn(line, target), fileFor(held + QList<QByteArray>{later}));
        QCOMPARE(line.reader.records().size(), 4);
    }

    // A database that does not store what it was sent (a trigger drops or rewrites a record):
    // the commit is rolled back, nothing is cleared, and the next collect, the trigger gone,
    // takes every record.
    void storedIsShownStored_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("trigger");
        QTest::addColumn<QString>("told");
        const QString dropped = "it holds 0 of the 3 records it was sent";
        const QString changed = "the records it holds differ from those it was sent";
        const QStringList pgDrop{
            "CREATE FUNCTION zr_test_drop() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN RETURN NULL; END $$",
            "CREATE TRIGGER zr_test BEFORE INSERT ON zr_records FOR EACH ROW EXECUTE FUNCTION "
            "zr_test_drop()"};
        const QStringList pgChange{
            "CREATE FUNCTION zr_test_change() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN NEW.record := 'forged'::bytea; RETURN NEW; END $$",
            "CREATE TRIGGER zr_test BEFORE INSERT ON zr_records FOR EACH ROW EXECUTE FUNCTION "
            "zr_test_change()"};
        QTest::newRow("postgresql, rows dropped") << "postgresql" << pgDrop << dropped;
        QTest::newRow("postgresql, a record rewritten") << "postgresql" << pgChange << changed;
        QTest::newRow("sqlite, rows dropped")
            << "sqlite"
            << QStringList{"CREATE TRIGGER zr_test BEFORE INSERT ON zr_records BEGIN "
                           "SELECT RAISE(IGNORE); END"}
            << dropped;
        QTest::newRow("sqlite, a record rewritten")
            << "sqlite"
            << QStringList{"CREATE TRIGGER zr_test AFTER INSERT ON zr_records BEGIN "
                           "UPDATE zr_records SET record = X'00' WHERE id = NEW.id; END"}
            << changed;
    }
    void storedIsShownStored()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, trigger);
        QFETCH(QString, told);
        const QString target = freshDatabase(kind);
        CommandLine line;
        line.reader.setRecords({});
        line.run({"collect", target}); // the tables made
        QCOMPARE(line.status, ExitStatus::done);
        for (const QString& statement : trigger)
            QCOMPARE(rowsIn(target, statement), QList<QStringList>{});
        line.reader.setRecords(held);
        line.reader.clearReceived();
        line.run({"collect", target, "--clear"});
        QCOMPARE(line.status, ExitStatus::fileFailed);
        QCOMPARE(line.errors.data(),
                 consoleLines("Collect failed: the new records were not saved\r" + target + ": " +
                              told +
                              " (a trigger or a rule of the database's own?): nothing was kept"));
        QCOMPARE(settledWire(line.reader, int(upload(4).size())), upload(4));
        QCOMPARE(line.reader.records(), held);
        rowsIn(target,
               "DROP TRIGGER zr_test" + QString(kind == "postgresql" ? " ON zr_records" : ""));
        QCOMPARE(takenIn(target), QList<qint64>{0});
        line.run({"collect", target, "--clear"});
        QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
        QCOMPARE(recordsIn(line, target), fileFor(held));
    }

    // The connection lost right after the server committed, before its answer: the collect
    // asks by its commit's key, on a connection made anew, and tells the records saved; a
    // reset whose answer was lost is found made, or made again.
    void answerLostAfterTheCommit_data()
    {
        QTest::addColumn<int>("commit");
        QTest::newRow("the records' commit") << 1;
        QTest::newRow("the pointer's reset") << 2;
    }
    void answerLostAfterTheCommit()
    {
        QFETCH(int, commit);
        const QString target = postgres.createDatabase();
        CommandLine line;
        line.reader.setRecords({});
        line.run({"collect", target}); // the tables made
        QCOMPARE(line.status, ExitStatus::done);
        AnswerCutter cutter(postgres.port(), commit);
        QVERIFY(cutter.port() > 0);
        const QString cut = QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2?sslmode=disable")
                                .arg(cutter.port())
                                .arg(PostgresCluster::databaseOf(target));
        line.reader.setRecords(held);
        line.reader.clearReceived();
        line.run({"collect", cut, "--clear"});
        QVERIFY(cutter.cut());
        QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
        QCOMPARE(line.errors.data(), QByteArray());
        QCOMPARE(line.out.data(), printed(held.size(), held.size(), cut));
        QCOMPARE(settledWire(line.reader, int(wire(held.size(), true).size())),
                 wire(held.size(), true));
        QVERIFY(line.reader.records().isEmpty());
        QCOMPARE(recordsIn(line, target), fileFor(held));
        QCOMPARE(takenIn(target), QList<qint64>{0});
    }

    // Two collects meet one new reader at the same moment (twin readers, or one moved between
    // docks): one reader's row, each record once; the second finds the first's records taken.
    void newReaderMadeOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::newRow("postgresql") << "postgresql" << held;
        QTest::newRow("sqlite") << "sqlite" << held;
        QTest::newRow("postgresql, empty readers") << "postgresql" << QList<QByteArray>{};
        QTest::newRow("sqlite, empty readers") << "sqlite" << QList<QByteArray>{};
    }
    void newReaderMadeOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QList<QByteArray>, records);
        const QString target = freshDatabase(kind);
        {
            CommandLine line; // the tables made, no reader seen yet
            line.reader.setRecords({});
            line.run({"collect", target});
            QCOMPARE(line.status, ExitStatus::done);
            rowsIn(target, "DELETE FROM zr_readers");
        }
        SimulatedReader first, second;
        StartedProgram one, two;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        for (auto [reader, program] : {std::pair{&first, &one}, std::pair{&second, &two}}) {
            reader->setRecords(records);
            reader->endUploadAt(end);
            startZrReader(*program, {"collect", target, "--clear"}, onTheLine(*reader));
        }
        for (StartedProgram* program : {&one, &two}) {
            const ProgramRun ran = program->finish(30000);
            QVERIFY2(ran.status == ExitStatus::done, ran.errors.constData());
        }
        QCOMPARE(rowsIn(target, "SELECT count(*) FROM zr_readers WHERE retired = 0"),
                 QList<QStringList>{{"1"}});
        CommandLine line;
        QCOMPARE(recordsIn(line, target), fileFor(records));
        QVERIFY(first.records().isEmpty() && second.records().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestClearProof)
#include "tst_clear_proof.moc"
