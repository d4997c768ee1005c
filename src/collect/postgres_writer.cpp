#include "postgres_writer.h"

#include "sql_tables.h"

#include <QRandomGenerator>
#include <algorithm>

namespace
{

// Other collects' tables are made one maker at a time: all take this lock of the database's.
constexpr qint64 makingLock = 2093746185;
// Records in one statement: a few hundred kilobytes of text.
constexpr qsizetype recordsAStatement = 5000;
} // namespace

bool PostgresWriter::beginMaking(SqlSession& session) const
{
    return session.run(QStringLiteral("BEGIN")) &&
           session.run(
               QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(%1)").arg(makingLock));
}

bool PostgresWriter::beginWriting(SqlSession& session) const
{
    return session.run(QStringLiteral("BEGIN"));
}

namespace
{

// New readers' rows are made one at a time, each maker seeing the rows made before it.
constexpr qint64 newReaderLock = 2093746186;

// Records in the text of one statement, as hexadecimal digits, each led by an "x" so that an
// empty record is an element of its own; the server takes them apart and decodes them.
QString digitsOf(const QList<QByteArray>& records, qsizetype start, qsizetype end)
{
    QByteArray digits;
    for (qsizetype i = start; i < end; ++i) {
        if (i > start)
            digits += ',';
        digits += 'x' + records.at(i).toHex();
    }
    return QString::fromLatin1(digits);
}

const QString recordRows = QStringLiteral(
    "pg_catalog.unnest(pg_catalog.string_to_array(?::text, ',')) WITH ORDINALITY AS r(h, n)");
const QString insertRecords =
    QStringLiteral("INSERT INTO ") + SqlTables::recordColumns + QLatin1Char(' ');
// The place of a record: the first one's (from 0), and its ordinal here (from 1), make its
// place counted from 1.
const QString recordValues =
    QStringLiteral("?::bigint + r.n, pg_catalog.decode(pg_catalog.substr(r.h, 2), 'hex'), "
                   "?::text, ?, ?::text, ?::text");

// The commit in one statement: the pointer moved only from where it was read (a new reader's
// added), and only then the run and the records added. It gives the run's row and the
// reader's; no row of either when the pointer had moved.
QString wholeCommit(bool newReader)
{
    return QStringLiteral(
               "WITH pointer AS (%1), "
               "run AS (INSERT INTO %2 SELECT ?::text, ?::text, ?, ?, ?::text, ?::bigint, "
               "?::text FROM pointer RETURNING id), "
               "records AS (%3 SELECT pointer.id, %4, run.id FROM pointer, run, %5 "
               "ORDER BY r.n RETURNING 1) "
               "SELECT (SELECT id FROM run), (SELECT id FROM pointer), "
               "(SELECT count(*) FROM records)")
        .arg(newReader ? SqlTables::newReader
                       : SqlTables::movePointer + QStringLiteral(" RETURNING id"),
             SqlTables::runColumns, insertRecords, recordValues, recordRows);
}

// More records of a commit whose run and reader are known.
const QString moreRecords = insertRecords + QStringLiteral("SELECT ?::bigint, ") + recordValues +
                            QStringLiteral(", ?::bigint FROM ") + recordRows +
                            QStringLiteral(" ORDER BY r.n");

// The values that follow a commit's pointer values: the run's, then the records'.
QVariantList runAndRecords(const SqlWriter::Commit& commit, qsizetype count)
{
    const SqlWriter::Run& run = commit.run;
    return {run.host,
            run.port,
            run.started,
            run.ended,
            run.status,
            run.newRecords,
            commit.key,
            commit.firstPosition,
            commit.day,
            run.ended,
            run.host,
            run.port,
            digitsOf(*commit.records, 0, count)};
}

// The values of a commit's pointer: the new one, and where it was read (a new reader's: the
// newest row then).
QVariantList pointerValues(const SqlWriter::Commit& commit)
{
    const CollectState::Reader& after = commit.after;
    QVariantList values{after.taken, after.digest, after.identification, after.identifiers};
    if (commit.reader >= 0)
        values << commit.reader << commit.before.taken << commit.before.digest;
    else
        values << commit.newestReader;
    return values;
}

} // namespace
bool PostgresWriter::prepareCommit(SqlSession& session) const
{
    // A session's first statement on a table reads the table, its indexes and triggers from the
    // catalog, and its first check of a record's reader and run plans that check: together
    // several times the cost of a later commit. The commit's statement is explained once now,
    // before the upload, and rehearsed with one record of a reader, all rolled back, so
    // that the window before "cl" pays for none of it. The server checks the role's rights to
    // run it as it does.
    const QByteArray none;
    Commit nothing;
    const QList<QByteArray> noRecords;
    nothing.records = &noRecords;
    nothing.reader = 0;
    nothing.run.started = nothing.run.ended = QDateTime::currentDateTimeUtc();
    if (!session.run(QStringLiteral("EXPLAIN ") + wholeCommit(false),
                     pointerValues(nothing) + runAndRecords(nothing, 0)))
        return false;
    // Rows of ids that no sequence gives, so that no id is spent; drawn at random, so that two
    // collects opening at once seldom wait on each other's row.
    const qint64 id = -1 - qint64(QRandomGenerator::global()->bounded(Q_INT64_C(1) << 62));
    const QDateTime now = nothing.run.ended;
    const QByteArray empty("");
    const QString nothingSaid = QStringLiteral("");
    const QString key = QStringLiteral("rehearsal %1").arg(id);
    // Its ROLLBACK is in the same text; a failure leaves the transaction to roll back here.
    // A collector may not choose a reader's id: that row takes one from its sequence.
    const bool rehearsed = session.run(
        QStringLiteral(
            "BEGIN; "
            "WITH reader AS (INSERT INTO zr_readers (taken, digest, identification, "
            "identifiers) VALUES (0, ?, ?, ?) RETURNING id), "
            "run AS (INSERT INTO zr_runs (id, host, port, started, ended, status, new_records, "
            "commit_key) VALUES (?, ?, ?, ?, ?, ?, 0, ?) RETURNING id) "
            "INSERT INTO zr_records (id, reader, position, record, day, taken_at, host, port, "
            "run) SELECT ?, reader.id, 1, ?, ?, ?, ?, ?, run.id FROM reader, run; ") +
            heldQuery + QStringLiteral("; ROLLBACK"),
        {empty, empty, empty, id, nothingSaid, nothingSaid, now, now, nothingSaid, key, id, empty,
         nothingSaid, now, nothingSaid, nothingSaid, id, id, id});
    if (!rehearsed)
        session.rollback();
    return rehearsed;
}

const QString PostgresWriter::heldQuery = QStringLiteral(
    "SELECT (SELECT count(*) FROM zr_records WHERE run = ?::bigint), "
    "(SELECT pg_catalog.sha256(COALESCE(pg_catalog.string_agg(pg_catalog.int4send("
    "pg_catalog.length(record)) || record, ''::bytea ORDER BY position), ''::bytea)) "
    "FROM zr_records WHERE run = ?::bigint), taken, digest FROM zr_readers WHERE id = ?::bigint");

SqlWriter::Staged PostgresWriter::stage(SqlSession& session, const Commit& commit) const
{
    // One round trip for a night's records: a round trip waits for the server's process, and
    // twenty collects committing at once share their cores with their servers. A reader's
    // full memory takes a few more. A new reader's row waits for any other collect making one.
    const QList<QByteArray>& all = *commit.records;
    const qsizetype first = std::min(all.size(), recordsAStatement);
    const bool newReader = commit.reader < 0;
    const QString begin =
        newReader ? QStringLiteral("BEGIN; SELECT pg_catalog.pg_advisory_xact_lock(%1); ")
                        .arg(newReaderLock)
                  : QStringLiteral("BEGIN; ");
    const std::optional<QList<QVariantList>> rows = session.rows(
        begin + wholeCommit(newReader), pointerValues(commit) + runAndRecords(commit, first));
    if (!rows || rows->size() != 1)
        return {};
    // The pointer had moved: nothing was added.
    if (rows->first().at(0).isNull())
        return {Staging::Moved};
    Staged staged{Staging::Done, rows->first().at(0).toLongLong(),
                  rows->first().at(1).toLongLong()};
    for (qsizetype start = first; start < all.size(); start += recordsAStatement) {
        const qsizetype end = std::min(all.size(), start + recordsAStatement);
        if (!session.run(moreRecords,
                         {staged.reader, commit.firstPosition + start, commit.day, commit.run.ended,
                          commit.run.host, commit.run.port, staged.run, digitsOf(all, start, end)}))
            return {};
    }
    return staged;
}

std::optional<SqlWriter::Held> PostgresWriter::held(SqlSession& session, const Staged& staged) const
{
    // Counted and digested by the server, over what its table now holds.
    const std::optional<QList<QVariantList>> rows =
        session.rows(heldQuery, {staged.run, staged.run, staged.reader});
    if (!rows)
        return std::nullopt;
    if (rows->size() != 1)
        return Held{};
    const QVariantList& row = rows->first();
    return Held{row.at(0).toLongLong(), row.at(1).toByteArray(), row.at(2).toLongLong(),
                row.at(3).toByteArray()};
}
