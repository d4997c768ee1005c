// Every wait of a collect on its database ends by itself: a lock that another session holds
// past the lock timeout, a server that never answers the commit, and SIGTERM during either,
// within two seconds; no record is lost or doubled, and the reader is not cleared.
#include "support/answer_cutter.h"
#include "support/collect_texts.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "support/postgres_cluster.h"
#include "support/program_run.h"
#include "support/target_fixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace ReaderTexts;
using namespace CollectTexts;

namespace
{

const QList<QByteArray> held{"REC 1", "REC 2", "REC 3"};

// Another session's transaction holding zr_readers locked against every other, until it goes.
class TableLock
{
public:
    explicit TableLock(const QString& target)
    {
        const CollectAddress::Address address = CollectAddress::parse(target);
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(address.server.host);
        db.setPort(address.server.port);
        db.setDatabaseName(address.server.database);
        db.setUserName(address.server.user);
        QSqlQuery query(db);
        held_ = db.open() && query.exec("BEGIN") &&
                query.exec("LOCK TABLE zr_readers IN ACCESS EXCLUSIVE MODE");
    }
    ~TableLock()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name);
            QSqlQuery(db).exec("ROLLBACK");
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    bool held() const { return held_; }
    // Whether a zr-reader session waits for a lock now.
    bool waitedFor() const
    {
        // Within a transaction the server's activity is a snapshot, taken anew here.
        QSqlQuery query(QSqlDatabase::database(name));
        return query.exec("SELECT pg_catalog.pg_stat_clear_snapshot()") &&
               query.exec("SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE "
                          "application_name = 'zr-reader' AND wait_event_type = 'Lock'") &&
               query.next() && query.value(0).toInt() > 0;
    }

private:
    static constexpr const char* name = "lock holder";
    bool held_ = false;
};

// Waits (without an event loop: the program is another process) until `ready` holds.
bool within(int ms, const std::function<bool()>& ready)
{
    const QDeadlineTimer deadline(ms);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

class TestDatabaseWaits : public QObject
{
    Q_OBJECT

    PostgresCluster postgres;

    // A database with zr-reader's tables, no reader in them yet.
    QString madeDatabase()
    {
        const QString target = postgres.createDatabase();
        CommandLine line;
        line.reader.setRecords({});
        line.run({"collect", target});
        rowsIn(target, "DELETE FROM zr_readers");
        return line.status == ExitStatus::done ? target : QString();
    }

    // zr-reader collecting from `reader` into `target`, SIGTERM sent once `waiting` holds: it
    // ends within two seconds, stopped.
    void stoppedWhile(const std::function<bool()>& waiting, SimulatedReader& reader,
                      const QString& target)
    {
        StartedProgram started;
        startZrReader(started, {"collect", target, "--clear"}, onTheLine(reader));
        QProcess& program = started.process;
        QVERIFY(program.waitForStarted());
        QVERIFY2(within(20000, waiting), program.readAllStandardError().constData());
        QElapsedTimer sinceStop;
        sinceStop.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        const ProgramRun ran = started.finish(5000);
        const qint64 took = sinceStop.elapsed();
        QVERIFY2(took < 2000, qPrintable(QString::number(took) + " ms: " + ran.errors));
        QCOMPARE(ran.status, ExitStatus::interrupted);
        QVERIFY(!reader.received().contains("cl\r"));
        QCOMPARE(reader.records(), held);
    }

private slots:
    void initTestCase()
    {
        postgres.alsoListenOnLoopback();
        const QString problem = postgres.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A lock held past the session's lock timeout (here a second, from the URI): the collect
    // is not started, says why, and sends nothing.
    void lockHeldPastTheTimeout()
    {
        const QString target = madeDatabase();
        QVERIFY(!target.isEmpty());
        TableLock lock(target);
        QVERIFY(lock.held());
        const QString bounded = target + "&options=-clock_timeout%3D1000";
        CommandLine line;
        line.reader.setRecords(held);
        QElapsedTimer took;
        took.start();
        line.run({"collect", bounded, "--clear"});
        QVERIFY(took.elapsed() < 5000);
        QCOMPARE(line.status, ExitStatus::fileFailed);
        const QByteArray told = "Collect not started: " + bounded.toUtf8() +
                                ": a lock it needs was held by another session past the lock "
                                "timeout (lock_timeout, 10 s unless the role or the URI sets "
                                "another); ";
        QVERIFY2(line.errors.data().startsWith(told), line.errors.data().constData());
        QCOMPARE(line.reader.received(), QByteArray());
    }

    // SIGTERM while the collect waits for a lock: it ends at once, nothing sent.
    void stoppedWaitingForALock()
    {
        const QString target = madeDatabase();
        QVERIFY(!target.isEmpty());
        TableLock lock(target);
        QVERIFY(lock.held());
        SimulatedReader reader;
        reader.setRecords(held);
        stoppedWhile([&lock] { return lock.waitedFor(); }, reader, target);
        QCOMPARE(reader.received(), QByteArray());
    }

    // A server that takes the commit and never answers: SIGTERM ends the wait at once; the
    // server committed, so the next collect finds every record taken, once.
    void stoppedWaitingForAnAnswer()
    {
        const QString target = madeDatabase();
        QVERIFY(!target.isEmpty());
        AnswerCutter silent(postgres.port(), 1, AnswerCutter::After::Silent);
        QVERIFY(silent.port() > 0);
        const QString through = QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2?sslmode="
                                               "disable")
                                    .arg(silent.port())
                                    .arg(PostgresCluster::databaseOf(target));
        SimulatedReader reader;
        reader.setRecords(held);
        stoppedWhile([&silent] { return silent.cut(); }, reader, through);
        CommandLine line;
        line.reader.setRecords(held);
        line.run({"collect", target});
        QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
        QCOMPARE(line.out.data(), printed(0, held.size(), target));
        QCOMPARE(recordsIn(line, target), fileFor(held));
    }

    // Collects into one SQLite file take turns at writing: one that waits for its turn ends at
    // once on SIGTERM, its records left for the next collect; the turn once free, the next
    // collect takes them.
    void stoppedWaitingForATurn()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("records.db");
        const QString target = "sqlite:" + file;
        {
            CommandLine line;
            line.reader.setRecords({});
            line.run({"collect", target});
            QCOMPARE(line.status, ExitStatus::done);
        }
        // Another collect's turn, as it holds it.
        const int turn = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(turn >= 0 && ::flock(turn, LOCK_EX) == 0);
        SimulatedReader reader;
        reader.setRecords(held);
        const QByteArray uploaded = wire(held.size());
        stoppedWhile(
            [&reader, &uploaded] {
                // "END" is out, and the commit waits.
                if (reader.received() != uploaded)
                    return false;
                QThread::msleep(200);
                return true;
            },
            reader, target);
        ::close(turn);
        CommandLine line;
        line.reader.setRecords(held);
        line.run({"collect", target});
        QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
        QCOMPARE(line.out.data(), printed(held.size(), held.size(), target));
        QCOMPARE(recordsIn(line, target), fileFor(held));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseWaits)
#include "tst_database_waits.moc"
