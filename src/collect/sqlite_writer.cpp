/*
 * Puts one collect's new records into SQLite inside a transaction and reads them back for
 * checking. stage() opens the transaction through beginWriting(), settles the reader's row, adds
 * the run's row and then a row a record. On success it returns with the transaction still open, so
 * ending it is left to the caller; where it gives up, it has rolled back itself. held() finds the
 * rows again by the ids that stage() returned.
 */
#include "sqlite_writer.h"

#include "collect_address.h"
#include "sql_tables.h"

#include <QSqlQuery>

// Waits at most boundMs_ and leaves the turn in the caller's pointer; a wait that ends otherwise
// becomes the session's failure or stop.
bool SqliteWriter::awaitTurn(SqlSession& session, std::unique_ptr<WriteTurn>* turn) const
{
    WriteTurn::Wait wait = WriteTurn::Wait::Failed;
    QString why;
    *turn = WriteTurn::await(CollectAddress::sqliteFile(path_), boundMs_, &wait, &why);
    switch (wait) {
    case WriteTurn::Wait::Taken:
        return true;
    case WriteTurn::Wait::Late:
        return session.fail(
            QStringLiteral("other collects' commits held it past %1 s").arg(boundMs_ / 1000));
    case WriteTurn::Wait::Stopped:
        return session.stop();
    case WriteTurn::Wait::Failed:
        break;
    }
    return session.fail(QStringLiteral("its turn to write could not be waited for: ") + why);
}

bool SqliteWriter::beginMaking(SqlSession& session) const
{
    return session.run(QStringLiteral("BEGIN IMMEDIATE"));
}

// IMMEDIATE takes the write lock at once; a plain BEGIN would take it at the first write, which
// could then fail as busy halfway through.
bool SqliteWriter::beginWriting(SqlSession& session) const
{
    return session.run(QStringLiteral("BEGIN IMMEDIATE"));
}

SqlWriter::Staged SqliteWriter::stage(SqlSession& session, const Commit& commit) const
{
    // The write lock is held from here to the end: SQLite commits one collect at a time.
    auto failed = [&session] {
        session.rollback();
        return Staged{};
    };
    if (!beginWriting(session))
        return failed();
    Staged staged{Staging::Done};
    const CollectState::Reader& after = commit.after;
    // A negative id means the reader has no row yet, so one is made; otherwise the row it has is
    // moved on.
    if (commit.reader < 0) {
        const std::optional<QList<QVariantList>> rows =
            session.rows(SqlTables::newReader, {after.taken, after.digest, after.identification,
                                                after.identifiers, commit.newestReader});
        if (!rows)
            return failed();
        // Another collect made a reader's row since the pointers were read.
        if (rows->isEmpty()) {
            session.rollback();
            return {Staging::Moved};
        }
        staged.reader = rows->first().first().toLongLong();
    } else {
        const CollectState::Reader& before = commit.before;
        // The taken and digest read earlier are bound last, after the reader's id. A count other
        // than 1 is reported as Moved, with nothing kept.
        if (!session.run(SqlTables::movePointer,
                         {after.taken, after.digest, after.identification, after.identifiers,
                          commit.reader, before.taken, before.digest}))
            return failed();
        if (session.changed() != 1) {
            session.rollback();
            return {Staging::Moved};
        }
        staged.reader = commit.reader;
    }
    const Run& run = commit.run;
    const std::optional<QList<QVariantList>> runRows =
        session.rows(SqlTables::newRun, {run.host, run.port, run.started, run.ended, run.status,
                                         run.newRecords, commit.key});
    // No row back is a failure too: each record below needs the run's id.
    if (!runRows || runRows->isEmpty())
        return failed();
    staged.run = runRows->first().first().toLongLong();
    // One prepared statement, a row a record: SQLite has no round trips to save, and Qt binds
    // many values to one statement slowly.
    QSqlQuery query(session.database());
    if (!query.prepare(QStringLiteral("INSERT INTO ") + SqlTables::recordColumns +
                       QStringLiteral(" VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))) {
        session.fail(query.lastError());
        return failed();
    }
    const QList<QByteArray>& records = *commit.records;
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Eight values in the order of SqlTables::recordColumns; a change there must be matched
        // here.
        query.addBindValue(staged.reader);
        // With firstPosition 40, the first record gets position 41.
        query.addBindValue(commit.firstPosition + i + 1); // counted from 1 in the table
        query.addBindValue(records.at(i));
        query.addBindValue(commit.day);
        query.addBindValue(run.ended);
        query.addBindValue(run.host);
        query.addBindValue(run.port);
        query.addBindValue(staged.run);
        if (!session.exec(query))
            return failed();
    }
    return staged;
}

std::optional<SqlWriter::Held> SqliteWriter::held(SqlSession& session, const Staged& staged) const
{
    // SQLite has no digest of its own: the records are read back and digested here, as the
    // file holds them.
    QSqlQuery query(session.database());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT record FROM zr_records WHERE run = ? ORDER BY "
                                      "position")))
        return session.fail(query.lastError()), std::nullopt;
    query.addBindValue(staged.run);
    if (!session.exec(query))
        return std::nullopt;
    QList<QByteArray> records;
    while (query.next())
        records << query.value(0).toByteArray();
    // next() returns false at the end and on an error alike; without this check a broken read
    // would pass for a shorter run.
    if (query.lastError().isValid())
        return session.fail(query.lastError()), std::nullopt;
    query.finish();
    const std::optional<QList<QVariantList>> pointer = session.rows(
        QStringLiteral("SELECT taken, digest FROM zr_readers WHERE id = ?"), {staged.reader});
    if (!pointer)
        return std::nullopt;
    Held held;
    held.records = records.size();
    held.digest = CollectState::recordsDigest(records, records.size());
    // Without a row for the reader, taken and pointerDigest keep the values Held starts with.
    if (!pointer->isEmpty()) {
        held.taken = pointer->first().at(0).toLongLong();
        held.pointerDigest = pointer->first().at(1).toByteArray();
    }
    return held;
}
