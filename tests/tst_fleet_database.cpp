// A fleet's database as its admins run it: an owner makes the tables once with the shipped
// setup.sql, collectors and readers of records hold only the grants it gives, tables may live
// in a schema of their own, the server ends idle sessions. Every refusal comes before a byte
// goes to the reader, in words that name what is missing, and standard error holds
// zr-reader's own lines alone.
#include "collect/collect_targets.h"
#include "link/reader_exchange.h"
#include "operations/collect.h"
#include "support/collect_texts.h"
#include "support/mode_restored.h"
#include "support/operation_checks.h"
#include "support/placeholders.h"
#include "support/postgres_cluster.h"
#include "support/program_run.h"
#include "support/reader_line.h"
#include "support/scripted_prompts.h"
#include "support/target_fixture.h"
#include "support/version_one.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ReaderTexts;
using namespace CollectTexts;

namespace
{

const QByteArray a = "REC A", b = "REC B", c = "REC C";

// What one zr-reader run left: its status and both streams, whole.
// One database of the cluster set up as a fleet's admins would: its owner's, with the tables
// made by the shipped setup.sql (unless told not to), a group role for collectors and one for
// readers of records, and a login role in each: a PC's and an analyst's.
struct FleetDatabase {
    QString database, owner, collectors, readers, pc, analyst;
    QString problem; // empty when all of it was made

    QString asPc(PostgresCluster& cluster) const { return cluster.uri(database, pc); }
    QString asAnalyst(PostgresCluster& cluster) const { return cluster.uri(database, analyst); }
    // A statement written with the role names as OWNER, COLLECT, READ, PC and ANALYST, and the
    // database as THEDB; `more` names other words of the test's.
    QString named(const QString& text, const QList<std::pair<QString, QString>>& more = {}) const
    {
        return withPlaceholders(text,
                                more + QList<std::pair<QString, QString>>{{"OWNER", owner},
                                                                          {"COLLECT", collectors},
                                                                          {"READ", readers},
                                                                          {"PC", pc},
                                                                          {"ANALYST", analyst},
                                                                          {"THEDB", database}});
    }
};

// 120 records of 20 characters: an upload of three seconds at the line's pace.
QList<QByteArray> threeSecondsOfRecords()
{
    QList<QByteArray> records;
    for (const QByteArray& record : numberedRecords(120))
        records << record.leftJustified(20, '.');
    return records;
}

QString setupFile()
{
    return QStringLiteral(ZR_SOURCE_DIR "/data/postgresql/setup.sql");
}

// psql runs the shipped file as the owner; empty when it succeeded, else what it said.
QString runSetup(PostgresCluster& cluster, const FleetDatabase& fleet, const QString& schema)
{
    QStringList arguments{"-X", "-q",
                          "-v", "ON_ERROR_STOP=1",
                          "-v", "collector=" + fleet.collectors,
                          "-v", "reader=" + fleet.readers};
    if (!schema.isEmpty())
        arguments << "-v"
                  << "schema=" + schema;
    arguments << "-d" << cluster.uri(fleet.database, fleet.owner) << "-f" << setupFile();
    QProcess psql;
    psql.start("psql", arguments);
    if (!psql.waitForFinished(30000) || psql.exitCode() != 0)
        return "psql: " + psql.readAllStandardError();
    return {};
}

FleetDatabase fleetDatabase(PostgresCluster& cluster, const QString& schema, bool tablesMade = true)
{
    static int made = 0;
    const QString n = QString::number(++made);
    FleetDatabase fleet{
        {}, "zr_owner_" + n, "zr_collect_" + n, "zr_read_" + n, "zr_pc_" + n, "zr_analyst_" + n,
        {}};
    fleet.problem = cluster.execute(
        "postgres", fleet.named("CREATE ROLE OWNER LOGIN; CREATE ROLE COLLECT NOLOGIN; "
                                "CREATE ROLE READ NOLOGIN; CREATE ROLE PC LOGIN IN ROLE COLLECT; "
                                "CREATE ROLE ANALYST LOGIN IN ROLE READ"));
    fleet.database = PostgresCluster::databaseOf(cluster.createDatabase(fleet.owner));
    if (fleet.problem.isEmpty() && tablesMade)
        fleet.problem = runSetup(cluster, fleet, schema);
    return fleet;
}

// The tables of a database as `describe` lists them: each column with its type, null and
// default; each constraint; each index. Schema names left out, so that two databases compare.
// The triggers by which setup.sql keeps collectors to their rights are not the tables'.
QList<QStringList> described(const QString& target)
{
    return rowsIn(target,
                  "SELECT 'column', table_name, column_name, data_type, is_nullable, "
                  "COALESCE(column_default, '') FROM information_schema.columns "
                  "WHERE table_name LIKE 'zr\\_%' "
                  "UNION ALL SELECT 'constraint', conrelid::regclass::text, conname, "
                  "pg_get_constraintdef(oid), '', '' FROM pg_constraint "
                  "WHERE conrelid::regclass::text LIKE '%zr\\_%' AND contype <> 't' "
                  "UNION ALL SELECT 'index', tablename, indexname, "
                  "regexp_replace(indexdef, ' ON [a-z_]+\\.', ' ON '), '', '' FROM pg_indexes "
                  "WHERE tablename LIKE 'zr\\_%' ORDER BY 1, 2, 3");
}

QStringList tablesIn(const QString& target)
{
    QStringList names;
    for (const QStringList& row :
         rowsIn(target, "SELECT schemaname || '.' || tablename FROM pg_tables WHERE schemaname "
                        "NOT IN ('pg_catalog', 'information_schema') ORDER BY 1"))
        names << row.join(' ');
    return names;
}

// A collect's target that lets `meanwhile` run once, between the pointers' reading and the
// commit: another collect moving them there.
class MovedMeanwhile : public CollectTarget
{
public:
    MovedMeanwhile(CollectTarget& target, std::function<void()> meanwhile)
        : target_(target), meanwhile_(std::move(meanwhile))
    {
    }
    bool open() override { return target_.open(); }
    Hold tryHold() override { return target_.tryHold(); }
    std::optional<QList<CollectState::Reader>> pointers() override
    {
        ++pointersRead;
        return target_.pointers();
    }
    Commit commit(const Move& move) override
    {
        if (meanwhile_)
            std::exchange(meanwhile_, nullptr)();
        return target_.commit(move);
    }
    bool startOver(const Move& move) override { return target_.startOver(move); }
    std::optional<QByteArray> recordLines(const QDate& day) override
    {
        return target_.recordLines(day);
    }
    QString name() const override { return target_.name(); }
    QString where() const override { return target_.where(); }
    QString problem() const override { return target_.problem(); }

    int pointersRead = 0;

private:
    CollectTarget& target_;
    std::function<void()> meanwhile_;
};

} // namespace

class TestFleetDatabase : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    PostgresCluster postgres;

private slots:
    void initTestCase()
    {
        const QString problem = postgres.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A PC's login may add records and runs and move a pointer forward from where it read it,
    // and nothing else: it rewrites no record or run of any PC's, sets no pointer back, moves
    // none past the records stored under it, and the server names the PC in each row.
    void aCollectorRewritesNothing_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("refused"); // in the server's words
        const QString denied = "permission denied";
        const QString backwards = "moves only forward";
        const QString unstored = "is not that of its";
        QTest::newRow("a record rewritten")
            << "UPDATE zr_records SET record = 'forged'::bytea" << denied;
        QTest::newRow("records deleted") << "DELETE FROM zr_records" << denied;
        QTest::newRow("a run rewritten") << "UPDATE zr_runs SET status = 'forged'" << denied;
        QTest::newRow("a reader's row deleted") << "DELETE FROM zr_readers" << denied;
        QTest::newRow("the version changed") << "UPDATE zr_schema SET version = 1" << denied;
        QTest::newRow("a PC named by hand") << "UPDATE zr_runs SET host = 'pc02'" << denied;
        QTest::newRow("a pointer set back")
            << "UPDATE zr_readers SET taken = 0, digest = sha256(''::bytea)" << backwards;
        QTest::newRow("a retired row moved back")
            << "UPDATE zr_readers SET retired = 0" << backwards;
        QTest::newRow("a pointer moved past its records")
            << "UPDATE zr_readers SET taken = taken + 1 WHERE retired = 0" << unstored;
        QTest::newRow("a reader added with records it has not")
            << "INSERT INTO zr_readers (taken, digest, identification, identifiers) "
               "VALUES (5, '\\x00', '', '')"
            << unstored;
    }
    void aCollectorRewritesNothing()
    {
        QFETCH(QString, statement);
        QFETCH(QString, refused);
        const FleetDatabase fleet = fleetDatabase(postgres, {});
        QVERIFY2(fleet.problem.isEmpty(), qPrintable(fleet.problem));
        SimulatedReader reader;
        reader.setRecords({a, b});
        // The first collect's row retired by its clear, the second's live.
        for (bool clear : {true, false}) {
            const ProgramRun ran =
                runZrReader(clear ? QStringList{"collect", fleet.asPc(postgres), "--clear"}
                                  : QStringList{"collect", fleet.asPc(postgres)},
                            onTheLine(reader));
            QVERIFY2(ran.status == ExitStatus::done, ran.errors.constData());
            reader.setRecords({c});
        }
        const QList<QStringList> answer = rowsIn(fleet.asPc(postgres), statement);
        QVERIFY2(answer.size() == 1 && answer.first().join(' ').contains(refused),
                 qPrintable(answer.isEmpty() ? QString("done") : answer.first().join(' ')));
        QCOMPARE(rowsIn(postgres.uri(fleet.database), "SELECT DISTINCT host FROM zr_records"),
                 QList<QStringList>{{fleet.pc}});
        QCOMPARE(rowsIn(postgres.uri(fleet.database), "SELECT DISTINCT host FROM zr_runs"),
                 QList<QStringList>{{fleet.pc}});
        QCOMPARE(runZrReader({"records", fleet.asAnalyst(postgres)}).out, fileFor({a, b, c}));
    }

    // Tables of version 1, an earlier zr-reader's, that their owner made: setup.sql, run again
    // by the owner, brings them to this version with the collectors' rights as now, and the
    // next collect goes on from the pointer they hold.
    void setupUpgradesVersionOne()
    {
        const FleetDatabase fleet = fleetDatabase(postgres, {}, false);
        QVERIFY2(fleet.problem.isEmpty(), qPrintable(fleet.problem));
        const QString asOwner = postgres.uri(fleet.database, fleet.owner);
        // As the version 1 setup.sql granted.
        for (const QString& statement :
             versionOneTables(false, {a, b}) +
                 QStringList{"GRANT SELECT, INSERT, UPDATE ON zr_schema, zr_readers, zr_runs, "
                             "zr_records TO COLLECT",
                             "GRANT USAGE ON SEQUENCE zr_readers_id_seq, zr_runs_id_seq, "
                             "zr_records_id_seq TO COLLECT",
                             "GRANT SELECT ON zr_schema, zr_readers, zr_runs, zr_records TO READ"})
            QCOMPARE(rowsIn(asOwner, fleet.named(statement)), QList<QStringList>{});
        const QString collector = fleet.asPc(postgres);
        SimulatedReader reader;
        reader.setRecords({a, b, c});
        ProgramRun ran = runZrReader({"collect", collector}, onTheLine(reader));
        QCOMPARE(ran.status, int(ExitStatus::fileFailed));
        QVERIFY2(ran.errors.contains("its tables are of version 1, and it cannot bring them to "
                                     "version 2"),
                 ran.errors.constData());
        QCOMPARE(runSetup(postgres, fleet, {}), QString());
        ran = runZrReader({"collect", collector, "--clear"}, onTheLine(reader));
        QCOMPARE(ran.errors, QByteArray());
        QCOMPARE(ran.out, printed(1, 3, collector));
        QCOMPARE(runZrReader({"records", fleet.asAnalyst(postgres)}).out, fileFor({a, b, c}));
        QCOMPARE(rowsIn(collector, "UPDATE zr_records SET record = 'forged'::bytea").size(), 1);
        QCOMPARE(rowsIn(postgres.uri(fleet.database), "SELECT record FROM zr_records WHERE "
                                                      "record = 'forged'::bytea"),
                 QList<QStringList>{});
    }

    // A collector that holds only the shipped grants collects, in public and in a schema of
    // its own that its search path names, and never needs CREATE; an analyst that holds SELECT
    // alone reads the records back. Standard error stays empty.
    void shippedGrantsAreEnough_data()
    {
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("searchPath"); // how the collector finds it: role or URI
        QTest::newRow("public") << ""
                                << "";
        QTest::newRow("a schema of their own, the roles' search path") << "zr"
                                                                       << "role";
        QTest::newRow("a schema of their own, the URI's options") << "zr"
                                                                  << "uri";
    }
    void shippedGrantsAreEnough()
    {
        QFETCH(QString, schema);
        QFETCH(QString, searchPath);
        const FleetDatabase fleet = fleetDatabase(postgres, schema);
        QVERIFY2(fleet.problem.isEmpty(), qPrintable(fleet.problem));
        QString collectInto = fleet.asPc(postgres);
        QString readFrom = fleet.asAnalyst(postgres);
        if (searchPath == "role") {
            QCOMPARE(postgres.execute("postgres",
                                      fleet.named("ALTER ROLE PC SET search_path = zr; "
                                                  "ALTER ROLE ANALYST SET search_path = zr")),
                     QString());
        } else if (searchPath == "uri") {
            collectInto += "&options=-csearch_path%3Dzr";
            readFrom += "&options=-csearch_path%3Dzr";
        }
        SimulatedReader reader;
        reader.setRecords({a, b});
        ProgramRun ran = runZrReader({"collect", collectInto, "--clear"}, onTheLine(reader));
        QCOMPARE(ran.errors, QByteArray());
        QCOMPARE(ran.status, int(ExitStatus::done));
        QCOMPARE(ran.out, printed(2, 2, collectInto));
        QCOMPARE(settledWire(reader, int(wire(2, true).size())), wire(2, true));
        reader.setRecords({c});
        ran = runZrReader({"collect", collectInto}, onTheLine(reader));
        QCOMPARE(ran.errors, QByteArray());
        QCOMPARE(ran.out, printed(1, 1, collectInto));
        ran = runZrReader({"records", readFrom});
        QCOMPARE(ran.errors, QByteArray());
        QCOMPARE(ran.status, int(ExitStatus::done));
        QCOMPARE(ran.out, fileFor({a, b, c}));
        const QString tablesSchema = schema.isEmpty() ? "public" : schema;
        QCOMPARE(tablesIn(postgres.uri(fleet.database)),
                 (QStringList{tablesSchema + ".zr_readers", tablesSchema + ".zr_records",
                              tablesSchema + ".zr_runs", tablesSchema + ".zr_schema"}));
    }

    // What would fail only at the commit is refused before a byte goes to the reader, status 4,
    // in one line naming the grant missing, the table in the way or the version; nothing is
    // made beside another program's tables.
    void refusedBeforeAByte_data()
    {
        QTest::addColumn<QString>("schema");  // where setup.sql made the tables
        QTest::addColumn<bool>("tablesMade"); // whether it ran
        QTest::addColumn<QString>("change");  // then the admins' change
        QTest::addColumn<QString>("told");    // after "Collect not started: TARGET: "
        const QString collector = ": a collector needs SELECT and INSERT on zr-reader's tables, "
                                  "UPDATE of zr_readers and USAGE on their sequences";
        QTest::newRow("no INSERT on the records")
            << "" << true << "REVOKE INSERT ON zr_records FROM COLLECT"
            << "the role PC lacks INSERT on public.zr_records" + collector;
        QTest::newRow("no UPDATE on the pointers")
            << "" << true << "REVOKE UPDATE ON zr_readers FROM COLLECT"
            << "the role PC lacks UPDATE on public.zr_readers" + collector;
        QTest::newRow("no SELECT on the version")
            << "" << true << "REVOKE SELECT ON zr_schema FROM COLLECT"
            << "the role PC lacks SELECT on public.zr_schema" + collector;
        QTest::newRow("no USAGE on two sequences")
            << "" << true
            << "REVOKE USAGE ON SEQUENCE zr_runs_id_seq, zr_records_id_seq FROM COLLECT"
            << "the role PC lacks USAGE on public.zr_runs_id_seq, USAGE on "
               "public.zr_records_id_seq" +
                   collector;
        QTest::newRow("another program's table")
            << "" << false << "CREATE TABLE zr_readers (name text)"
            << "public.zr_readers is not zr-reader's (zr-reader keeps the version of its tables "
               "in zr_schema, which is not there): zr-reader adds no table beside another "
               "program's";
        QTest::newRow("no tables, and no right to make them")
            << "" << false << ""
            << "it holds no tables of zr-reader's in the schemas of its search path (public), "
               "and the role may not make them in the schema public: an owner makes them once";
        QTest::newRow("tables in a schema off the search path")
            << "zr" << true << ""
            << "it holds no tables of zr-reader's in the schemas of its search path (public), "
               "and the role may not make them in the schema public: an owner makes them once; "
               "zr-reader's tables are in the schema zr, which is not in the role's search path";
        QTest::newRow("a column of another type")
            << "" << true << "ALTER TABLE zr_records ALTER COLUMN day TYPE date USING day::date"
            << "the table public.zr_records is not zr-reader's: day is date, not text";
        QTest::newRow("two versions, ours first")
            << "" << true << "INSERT INTO zr_schema VALUES (2)"
            << "its table zr_schema holds 2 versions, where zr-reader writes one";
        QTest::newRow("two versions, ours last")
            << "" << true << "DELETE FROM zr_schema; INSERT INTO zr_schema VALUES (2), (1)"
            << "its table zr_schema holds 2 versions, where zr-reader writes one";
        QTest::newRow("no version") << "" << true << "DELETE FROM zr_schema"
                                    << "its table zr_schema holds no version";
    }
    void refusedBeforeAByte()
    {
        QFETCH(QString, schema);
        QFETCH(bool, tablesMade);
        QFETCH(QString, change);
        QFETCH(QString, told);
        const FleetDatabase fleet = fleetDatabase(postgres, schema, tablesMade);
        QVERIFY2(fleet.problem.isEmpty(), qPrintable(fleet.problem));
        if (!change.isEmpty())
            QCOMPARE(postgres.execute(fleet.database, fleet.named(change)), QString());
        const QString target = fleet.asPc(postgres);
        const QStringList tablesBefore = tablesIn(postgres.uri(fleet.database));
        SimulatedReader reader;
        reader.setRecords({a, b});
        const ProgramRun ran = runZrReader({"collect", target, "--clear"}, onTheLine(reader));
        QCOMPARE(ran.errors,
                 ("Collect not started: " + target + ": " + fleet.named(told) + "\n").toUtf8());
        QCOMPARE(ran.status, int(ExitStatus::fileFailed));
        QCOMPARE(ran.out, QByteArray());
        QCOMPARE(settledWire(reader, 0), QByteArray());
        QCOMPARE(tablesIn(postgres.uri(fleet.database)), tablesBefore);
    }

    // A server that ends sessions idle for a second takes an upload of three seconds at the
    // line's pace whole: the connection it ended is made anew for the commit, and --clear clears.
    void idleLimitShorterThanTheUpload()
    {
        const FleetDatabase fleet = fleetDatabase(postgres, {});
        QVERIFY2(fleet.problem.isEmpty(), qPrintable(fleet.problem));
        QCOMPARE(postgres.execute("postgres",
                                  fleet.named("ALTER DATABASE THEDB SET idle_session_timeout "
                                              "= '1s'")),
                 QString());
        const qsizetype endedBefore = postgres.log().count("idle-session timeout");
        const QList<QByteArray> records = threeSecondsOfRecords();
        SimulatedReader reader;
        reader.setRecords(records);
        reader.setLinePace(true);
        const QString target = fleet.asPc(postgres);
        const ProgramRun ran = runZrReader({"collect", target, "--clear"}, onTheLine(reader));
        QCOMPARE(ran.errors, QByteArray());
        QCOMPARE(ran.status, int(ExitStatus::done));
        QCOMPARE(ran.out, printed(120, 120, target));
        QCOMPARE(settledWire(reader, int(wire(120, true).size())), wire(120, true));
        QCOMPARE(runZrReader({"records", fleet.asAnalyst(postgres)}).out, fileFor(records));
        // The server did end the session the check had opened.
        QVERIFY(postgres.log().count("idle-session timeout") > endedBefore);
    }

    // A server reached over the network: while the reader uploads, the collect's connection
    // sends TCP probes after a minute's silence (the system's default waits two hours), so
    // that a firewall or a NAT between the PC and the server does not forget it before the
    // commit.
    void networkConnectionProbedThroughTheUpload()
    {
        PostgresCluster overTcp;
        overTcp.alsoListenOnLoopback();
        const QString started = overTcp.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const FleetDatabase fleet = fleetDatabase(overTcp, {});
        QVERIFY2(fleet.problem.isEmpty(), qPrintable(fleet.problem));
        const QList<QByteArray> records = threeSecondsOfRecords();
        SimulatedReader reader;
        reader.setRecords(records);
        reader.setLinePace(true);
        const QString target = overTcp.loopbackUri(fleet.database, fleet.pc);
        QProcess collect;
        collect.start(ZR_READER_PROGRAM,
                      {"--port", reader.devicePath(), "collect", target, "--clear"});
        // Ten records into an upload of three seconds.
        QVERIFY(reader.waitForReceived(int(wire(10).size()), 20000));
        QProcess ss;
        ss.start("ss", {"-tnoHp", "state", "established",
                        QString("( dport = :%1 )").arg(overTcp.port())});
        QVERIFY(ss.waitForFinished(10000));
        const QString sockets = QString::fromLocal8Bit(ss.readAllStandardOutput());
        const QString pid = QString::number(collect.processId());
        QStringList ours;
        for (const QString& socket : sockets.split('\n', Qt::SkipEmptyParts)) {
            if (socket.contains(QString("pid=%1,").arg(pid)))
                ours << socket;
        }
        QVERIFY2(ours.size() == 1, qPrintable(sockets));
        static const QRegularExpression keepalive(R"(timer:\(keepalive,(\d+)(\.\d+)?sec,)");
        const QRegularExpressionMatch probe = keepalive.match(ours.first());
        QVERIFY2(probe.hasMatch() && probe.captured(1).toInt() <= 60, qPrintable(ours.first()));
        QVERIFY(collect.waitForFinished(30000));
        QCOMPARE(collect.readAllStandardError(), QByteArray());
        QCOMPARE(collect.exitCode(), int(ExitStatus::done));
        QCOMPARE(settledWire(reader, int(wire(120, true).size())), wire(120, true));
    }

    // The server ending the collect's session at random moments (as an admin's
    // pg_terminate_backend, a pooler or a restart does), the reader cleared after each run that
    // committed: whatever moment it hit, the next collects take every record once, in order.
    // Half the moments fall anywhere in a run, half in the few milliseconds after "END" where
    // the commit is.
    void sessionEndedAtRandomMoments()
    {
        const QString into = postgres.createDatabase();
        const QString database = PostgresCluster::databaseOf(into);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const QList<QByteArray> all = numberedRecords(40);
        qsizetype given = 4;
        SimulatedReader reader;
        reader.setRecords(all.mid(0, given));
        QElapsedTimer whole;
        whole.start();
        QCOMPARE(runZrReader({"collect", into, "--clear"}, onTheLine(reader)).status,
                 int(ExitStatus::done));
        const int runMs = int(whole.elapsed());
        // A session of the superuser's, ready before the moment comes.
        QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "admin");
        admin.setHostName(postgres.socketFolder());
        admin.setUserName("postgres");
        admin.setDatabaseName("postgres");
        QVERIFY(admin.open());
        QSqlQuery ending(admin);
        const QString end = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                            "application_name = 'zr-reader' AND datname = '" +
                            database + "'";
        for (int round = 0; round < 8; ++round) {
            reader.setRecords(reader.records() + all.mid(given, 4));
            given += 4;
            reader.clearReceived();
            QProcess collect;
            collect.start(ZR_READER_PROGRAM,
                          {"--port", reader.devicePath(), "collect", into, "--clear"});
            QVERIFY(collect.waitForStarted());
            if (round % 2 == 0) {
                QThread::msleep(random.bounded(runMs + 1));
            } else {
                // "V", "w", "lr", then an "l" for each record and the one answered "END".
                reader.waitForReceived(int(wire(reader.records().size()).size()), 10000);
                QThread::msleep(random.bounded(6));
            }
            QVERIFY2(ending.exec(end), qPrintable(ending.lastError().text()));
            QVERIFY(collect.waitForFinished(30000));
            QVERIFY2(collect.exitCode() == ExitStatus::done ||
                         collect.exitCode() == ExitStatus::fileFailed,
                     collect.readAllStandardError().constData());
        }
        ending.finish();
        admin.close();
        QCOMPARE(runZrReader({"collect", into, "--clear"}, onTheLine(reader)).status,
                 int(ExitStatus::done));
        QVERIFY2(storedIn(into) == fileFor(all.mid(0, given)),
                 qPrintable(QStringLiteral("seed %1").arg(seed)));
    }

    // More records than one statement carries (5,000), the last of them empty: every one kept
    // once, in order, each in its place in the reader.
    void moreRecordsThanAStatementCarries()
    {
        const QString into = postgres.createDatabase();
        QList<QByteArray> records = numberedRecords(10001);
        records.last() = QByteArray();
        SimulatedReader reader;
        reader.setRecords(records.mid(0, 2));
        QCOMPARE(runZrReader({"collect", into}, onTheLine(reader)).status, int(ExitStatus::done));
        reader.setRecords(records);
        const ProgramRun ran = runZrReader({"collect", into, "--clear"}, onTheLine(reader));
        QCOMPARE(ran.errors, QByteArray());
        QCOMPARE(ran.out, printed(9999, 10001, into));
        QCOMPARE(storedIn(into), fileFor(records));
        QCOMPARE(rowsIn(into, "SELECT min(position), max(position), count(DISTINCT run) FROM "
                              "zr_records"),
                 (QList<QStringList>{{"1", "10001", "2"}}));
    }

    // A commit that the server refuses at its very end (here a check an admin deferred to the
    // commit): status 4, nothing kept, no "cl"; the next collect takes every record.
    void commitRefusedAtItsEnd()
    {
        const QString into = postgres.createDatabase();
        SimulatedReader reader;
        reader.setRecords({a});
        QCOMPARE(runZrReader({"collect", into}, onTheLine(reader)).status, int(ExitStatus::done));
        QCOMPARE(postgres.execute(PostgresCluster::databaseOf(into),
                                  "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                  "$$ BEGIN RAISE EXCEPTION 'refused at the commit'; END $$; "
                                  "CREATE CONSTRAINT TRIGGER at_the_commit AFTER INSERT ON "
                                  "zr_records DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                                  "EXECUTE FUNCTION refuse()"),
                 QString());
        reader.setRecords({a, b, c});
        reader.clearReceived();
        const ProgramRun refused = runZrReader({"collect", into, "--clear"}, onTheLine(reader));
        QCOMPARE(refused.status, int(ExitStatus::fileFailed));
        QVERIFY2(refused.errors.startsWith("Collect failed: the new records were not saved\n" +
                                           into.toUtf8() +
                                           ": PostgreSQL says: ERROR: refused at the commit"),
                 refused.errors.constData());
        QCOMPARE(settledWire(reader, int(wire(3).size())), wire(3));
        QCOMPARE(storedIn(into), fileFor({a}));
        QCOMPARE(postgres.execute(PostgresCluster::databaseOf(into),
                                  "DROP TRIGGER at_the_commit ON zr_records"),
                 QString());
        const ProgramRun next = runZrReader({"collect", into, "--clear"}, onTheLine(reader));
        QCOMPARE(next.out, printed(2, 3, into));
        QCOMPARE(storedIn(into), fileFor({a, b, c}));
    }

    // The shipped setup.sql makes the very tables, constraints and index that zr-reader makes
    // where it may, so that a database set up either way takes the other's collects.
    void setupMakesWhatZrReaderMakes()
    {
        const FleetDatabase fleet = fleetDatabase(postgres, {});
        QVERIFY2(fleet.problem.isEmpty(), qPrintable(fleet.problem));
        const QString byZrReader = postgres.createDatabase();
        SimulatedReader reader;
        reader.setRecords({a});
        QCOMPARE(runZrReader({"collect", byZrReader}, onTheLine(reader)).status,
                 int(ExitStatus::done));
        const QList<QStringList> made = described(byZrReader);
        QVERIFY(made.size() > 20);
        QCOMPARE(described(postgres.uri(fleet.database)), made);
        QCOMPARE(rowsIn(postgres.uri(fleet.database), "SELECT version FROM zr_schema"),
                 rowsIn(byZrReader, "SELECT version FROM zr_schema"));
    }

    // Another collect moving the reader's pointer between its reading and the commit (a twin
    // reader holding the same records, collected on another PC at that moment): the commit
    // keeps nothing, the pointers are read again, and no record is taken twice.
    void pointerMovedMeanwhile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void pointerMovedMeanwhile()
    {
        QFETCH(QString, kind);
        const QString into =
            kind == "sqlite" ? "sqlite:" + scratch.filePath("twins.db") : postgres.createDatabase();
        const QList<QByteArray> records{a, b, c};
        ReaderLine line;
        line.reader.setRecords(records.mid(0, 1));
        QCOMPARE(runZrReader({"collect", into}, onTheLine(line.reader)).status,
                 int(ExitStatus::done));
        SimulatedReader twin;
        twin.setRecords(records);
        line.reader.setRecords(records);
        ScriptedPrompts prompts;
        QTimer replyTimer;
        ReaderExchange exchange(line.comm1, prompts, replyTimer,
                                [](int port) { return port == 1; });
        const std::unique_ptr<CollectTarget> target =
            CollectTargets::make(CollectAddress::parse(into), operationPcTime.date(), "1");
        ProgramRun twinRan;
        MovedMeanwhile moved(*target, [&] {
            twinRan = runZrReader({"collect", into}, onTheLine(twin));
        });
        const ReaderCollect::Result result = ReaderCollect::collect(exchange, prompts, moved, {});
        QCOMPARE(twinRan.out, printed(2, 3, into));
        QCOMPARE(result.outcome, Outcome::Done);
        QCOMPARE(result.newRecords, qint64(0));
        QCOMPARE(moved.pointersRead, 2);
        QCOMPARE(prompts.texts(), QStringList());
        QCOMPARE(storedIn(into), fileFor(records));
    }

    // records answers whole or fails with status 4 and says why: never empty output with
    // status 0 where it could not read.
    void recordsTellAFailure_data()
    {
        QTest::addColumn<QString>("target"); // FOLDER: a folder of the test's; FLEET: a database
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("told"); // after "Cannot read the records: TARGET: "
        QTest::newRow("a SQLite file of random bytes") << "sqlite:FOLDER/random.db"
                                                       << "random"
                                                       << "SQLite says: file is not a database";
        QTest::newRow("a FIFO") << "sqlite:FOLDER/fifo.db"
                                << "fifo"
                                << "FOLDER/fifo.db: Not a regular file (a named pipe)";
        QTest::newRow("a SQLite database in a folder the user may not write")
            << "sqlite:FOLDER/shut/records.db"
            << "shut"
            << "SQLite says: attempt to write a readonly database (SQLite makes "
               "FOLDER/shut/records.db-shm "
               "beside a database it reads, and the folder FOLDER/shut is not writable to this "
               "user)";
        QTest::newRow("a database no collect filled")
            << "FLEET"
            << "empty"
            << "it holds no tables of zr-reader's in the schemas of its search path (public)";
        QTest::newRow("a role without SELECT")
            << "FLEET"
            << "pc without select"
            << "the role PC lacks SELECT on public.zr_records: a reader of records needs SELECT "
               "on zr-reader's tables";
    }
    void recordsTellAFailure()
    {
        QFETCH(QString, target);
        QFETCH(QString, setUp);
        QFETCH(QString, told);
        const QString folder = scratch.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        target = withPlaceholders(target, {{"FOLDER", folder}});
        FleetDatabase fleet;
        bool asNobody = false;
        std::optional<ModeRestored> shut;
        if (setUp == "random") {
            QFile file(target.mid(7));
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; i < 1024; ++i)
                file.write(QByteArray(1, char(QRandomGenerator::global()->bounded(256))));
        } else if (setUp == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(target.mid(7)).constData(), 0600), 0);
        } else if (setUp == "shut") {
            SimulatedReader reader;
            reader.setRecords({a});
            QVERIFY(QDir().mkpath(folder + "/shut"));
            QCOMPARE(runZrReader({"collect", target}, onTheLine(reader)).status,
                     int(ExitStatus::done));
            QFile::setPermissions(target.mid(7), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadOther | QFile::ReadGroup);
            shut.emplace(folder + "/shut", 0555);
            QVERIFY(shut->set());
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ExeOther | QFile::ExeGroup);
            QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ExeOther |
                                                      QFile::ExeGroup);
            asNobody = true;
        } else {
            fleet = fleetDatabase(postgres, {}, setUp != "empty");
            QVERIFY2(fleet.problem.isEmpty(), qPrintable(fleet.problem));
            if (setUp == "pc without select")
                QCOMPARE(postgres.execute(fleet.database,
                                          fleet.named("REVOKE SELECT ON zr_records FROM COLLECT")),
                         QString());
            target = fleet.asPc(postgres);
        }
        QElapsedTimer clock;
        clock.start();
        const ProgramRun ran = runZrReader(
            {"records", target}, inFolder({}, asNobody ? asNobodyWhenRoot() : QStringList()));
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(ran.errors, ("Cannot read the records: " + target + ": " +
                              fleet.named(told, {{"FOLDER", folder}}) + "\n")
                                 .toUtf8());
        QCOMPARE(ran.status, int(ExitStatus::fileFailed));
        QCOMPARE(ran.out, QByteArray());
    }

private:
    // What `records` gives of a target, run in this process.
    static QByteArray storedIn(const QString& target)
    {
        QString problem;
        return CollectTargets::recordLines(CollectAddress::parse(target), {}, &problem)
            .value_or(problem.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestFleetDatabase)
#include "tst_fleet_database.moc"
