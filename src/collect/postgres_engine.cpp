#include "postgres_engine.h"

#include "tls_failure.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace
{

// zr-reader's tables as an array of names, in SqlTables::tables()'s order: the statements
// below look each one up through the session's search path.
QString tableNames()
{
    QStringList names;
    for (const SqlTables::Table& table : SqlTables::tables())
        names << QLatin1Char('\'') + table.name + QLatin1Char('\'');
    return QStringLiteral("ARRAY[%1]").arg(names.join(QStringLiteral(", ")));
}

// Other collects' tables are made one maker at a time: all take this lock of the database's.
constexpr qint64 makingLock = 2093746185;

// Records in one statement: a few hundred kilobytes of text.
constexpr qsizetype recordsAStatement = 5000;

bool hasOption(const QStringList& options, const char* keyword)
{
    return !options.filter(QRegularExpression(QStringLiteral("^%1=").arg(keyword))).isEmpty();
}

} // namespace

void PostgresEngine::apply(QSqlDatabase& db, Use) const
{
    db.setHostName(server_.host);
    db.setPort(server_.port);
    db.setDatabaseName(server_.database);
    db.setUserName(server_.user);
    QStringList options = server_.options;
    // A server that does not answer ends the wait, unless the URI says how long; the server's
    // admins see which program a session is.
    if (!hasOption(options, "connect_timeout"))
        options << QStringLiteral("connect_timeout='10'");
    // A firewall or a NAT between the PC and the server forgets a connection left idle for
    // some minutes, and then drops its packets without a word: the commit after a long upload
    // would wait a quarter of an hour for TCP to give up. Probes after a minute's silence keep
    // the connection known to them all through the upload, and find a server that is gone.
    if (!hasOption(options, "keepalives_idle"))
        options << QStringLiteral("keepalives_idle='60'");
    if (!hasOption(options, "keepalives_interval"))
        options << QStringLiteral("keepalives_interval='10'");
    if (!hasOption(options, "application_name"))
        options << QStringLiteral("application_name='zr-reader'");
    db.setConnectOptions(options.join(QLatin1Char(' ')));
}

QString PostgresEngine::connectionFailure(const QString& reason) const
{
    return TlsFailure::explained(reason, server_);
}

bool PostgresEngine::beginSession(SqlSession& session, Use use) const
{
    // The server's notices (a table that exists, a transaction that does not) would reach
    // standard error through the driver: what matters comes back as a statement's failure.
    QString settings = QStringLiteral("SET client_min_messages = error");
    if (use == Use::Read)
        settings += QStringLiteral("; SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    return session.run(settings);
}

QString PostgresEngine::word(SqlTables::Type type) const
{
    switch (type) {
    case SqlTables::Type::Id:
        return QStringLiteral("bigserial PRIMARY KEY");
    case SqlTables::Type::Number:
        return QStringLiteral("bigint");
    case SqlTables::Type::Version:
        return QStringLiteral("integer");
    case SqlTables::Type::Bytes:
        return QStringLiteral("bytea");
    case SqlTables::Type::Text:
        return QStringLiteral("text");
    case SqlTables::Type::Time:
        return QStringLiteral("timestamptz");
    }
    return {};
}

bool PostgresEngine::isType(SqlTables::Type type, const QString& found) const
{
    // As format_type() writes them.
    switch (type) {
    case SqlTables::Type::Id:
    case SqlTables::Type::Number:
        return found == QLatin1String("bigint");
    case SqlTables::Type::Version:
        return found == QLatin1String("integer");
    case SqlTables::Type::Bytes:
        return found == QLatin1String("bytea");
    case SqlTables::Type::Text:
        return found == QLatin1String("text");
    case SqlTables::Type::Time:
        return found == QLatin1String("timestamp with time zone");
    }
    return false;
}

std::optional<SqlEngine::Found> PostgresEngine::find(SqlSession& session) const
{
    // Each table as the session's search path finds it, a row for each of its columns, and
    // where tables made now would go. Catalog functions are named with their schema, so that no
    // schema on the path can stand in for them.
    const std::optional<QList<QVariantList>> rows = session.rows(
        QStringLiteral(
            "SELECT r.i, c.relkind, n.nspname || '.' || c.relname, a.attname, "
            "pg_catalog.format_type(a.atttypid, a.atttypmod), "
            "pg_catalog.array_to_string(pg_catalog.current_schemas(false), ', '), "
            "pg_catalog.current_schema(), "
            "COALESCE(pg_catalog.has_schema_privilege(pg_catalog.current_schema(), 'CREATE'), "
            "false) "
            "FROM pg_catalog.unnest(%1) WITH ORDINALITY AS r(name, i) "
            "LEFT JOIN pg_catalog.pg_class c ON c.oid = pg_catalog.to_regclass(r.name) "
            "LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
            "AND NOT a.attisdropped ORDER BY r.i, a.attnum")
            .arg(tableNames()));
    if (!rows || rows->isEmpty())
        return std::nullopt;
    Found found;
    found.tables.resize(SqlTables::tables().size());
    for (const QVariantList& row : *rows) {
        Found::Table& table = found.tables[row.at(0).toInt() - 1];
        table.found = !row.at(1).isNull();
        table.isTable = row.at(1).toString() == QLatin1String("r") ||
                        row.at(1).toString() == QLatin1String("p");
        table.place = row.at(2).toString();
        if (!row.at(3).isNull())
            table.columns << SqlTables::FoundColumn{row.at(3).toString(), row.at(4).toString()};
    }
    const QVariantList& first = rows->first();
    found.searched =
        first.at(5).toString().isEmpty()
            ? QStringLiteral("no schema (its search path names none that exists)")
            : QStringLiteral("the schemas of its search path (%1)").arg(first.at(5).toString());
    found.createIn = first.at(6).toString();
    found.mayCreate = first.at(7).toBool();
    if (std::none_of(found.tables.begin(), found.tables.end(),
                     [](const Found::Table& table) { return table.found; })) {
        const std::optional<QString> other = elsewhere(session);
        if (!other)
            return std::nullopt;
        found.elsewhere = *other;
    }
    return found;
}

std::optional<QString> PostgresEngine::elsewhere(SqlSession& session) const
{
    const std::optional<QList<QVariantList>> rows = session.rows(QStringLiteral(
        "SELECT n.nspname, pg_catalog.has_schema_privilege(n.oid, 'USAGE') "
        "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE c.relname = 'zr_schema' AND c.relkind IN ('r', 'p') ORDER BY 1"));
    if (!rows)
        return std::nullopt;
    QStringList places;
    for (const QVariantList& row : *rows)
        places << (row.at(1).toBool()
                       ? QStringLiteral("the schema %1, which is not in the role's search path")
                       : QStringLiteral("the schema %1, which the role may not use (USAGE)"))
                      .arg(row.at(0).toString());
    if (places.isEmpty())
        return QString();
    return QStringLiteral("zr-reader's tables are in %1").arg(places.join(QStringLiteral("; ")));
}

std::optional<QString> PostgresEngine::missingRights(SqlSession& session, Use use) const
{
    const std::optional<QList<QVariantList>> rows = session.rows(
        QStringLiteral(
            "SELECT r.i, n.nspname || '.' || c.relname, "
            "pg_catalog.has_table_privilege(c.oid, 'SELECT'), "
            "pg_catalog.has_table_privilege(c.oid, 'INSERT'), "
            "pg_catalog.has_table_privilege(c.oid, 'UPDATE'), "
            "(SELECT pg_catalog.string_agg(sn.nspname || '.' || s.relname, ', ' ORDER BY "
            "s.relname) FROM pg_catalog.pg_depend d "
            "JOIN pg_catalog.pg_class s ON s.oid = d.objid AND s.relkind = 'S' "
            "JOIN pg_catalog.pg_namespace sn ON sn.oid = s.relnamespace "
            "WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass "
            "AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass "
            "AND d.refobjid = c.oid AND d.deptype IN ('a', 'i') "
            // Only a sequence may be asked about, whichever filter the planner runs first.
            "AND CASE WHEN s.relkind = 'S' "
            "THEN NOT pg_catalog.has_sequence_privilege(s.oid, 'USAGE') END), "
            "current_user "
            "FROM pg_catalog.unnest(%1) WITH ORDINALITY AS r(name, i) "
            "JOIN pg_catalog.pg_class c ON c.oid = pg_catalog.to_regclass(r.name) "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace ORDER BY r.i")
            .arg(tableNames()));
    if (!rows)
        return std::nullopt;
    // What each table needs, in SqlTables::tables()'s order: the version read; the pointers
    // read, added and moved; a run added and its number read back; records added. Each row
    // takes its number from its table's sequence.
    struct Need {
        bool select, insert, update, sequence;
    };
    const Need collect[] = {{true, false, false, false},
                            {true, true, true, true},
                            {true, true, false, true},
                            {false, true, false, true}};
    const Need read[] = {{true, false, false, false},
                         {false, false, false, false},
                         {false, false, false, false},
                         {true, false, false, false}};
    QStringList lacking;
    QString role;
    for (const QVariantList& row : *rows) {
        const Need& need = (use == Use::Collect ? collect : read)[row.at(0).toInt() - 1];
        const QString table = row.at(1).toString();
        role = row.at(6).toString();
        if (need.select && !row.at(2).toBool())
            lacking << QStringLiteral("SELECT on ") + table;
        if (need.insert && !row.at(3).toBool())
            lacking << QStringLiteral("INSERT on ") + table;
        if (need.update && !row.at(4).toBool())
            lacking << QStringLiteral("UPDATE on ") + table;
        if (need.sequence && !row.at(5).isNull())
            lacking << QStringLiteral("USAGE on ") + row.at(5).toString();
    }
    if (lacking.isEmpty())
        return QString();
    return QStringLiteral("the role %1 lacks %2: %3")
        .arg(role, lacking.join(QStringLiteral(", ")),
             use == Use::Collect ? QStringLiteral("a collector needs SELECT, INSERT and UPDATE "
                                                  "on zr-reader's tables and USAGE on their "
                                                  "sequences")
                                 : QStringLiteral("a reader of records needs SELECT on "
                                                  "zr-reader's tables"));
}

bool PostgresEngine::beginMaking(SqlSession& session) const
{
    return session.run(QStringLiteral("BEGIN")) &&
           session.run(
               QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(%1)").arg(makingLock));
}

bool PostgresEngine::beginWriting(SqlSession& session) const
{
    return session.run(QStringLiteral("BEGIN"));
}

namespace
{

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
const QString recordColumns = QStringLiteral(
    "INSERT INTO zr_records (reader, position, record, day, taken_at, host, port, run) ");
const QString recordValues =
    QStringLiteral("?::bigint + r.n, pg_catalog.decode(pg_catalog.substr(r.h, 2), 'hex'), "
                   "?::text, ?, ?::text, ?::text");

// The whole commit in one statement: the pointer moved only from where it was read (a new
// reader's added), and only then the run and the records added. It gives the run's row, the
// reader's and the records added; no row of either when the pointer had moved.
QString wholeCommit(bool newReader)
{
    return QStringLiteral(
               "WITH pointer AS (%1), "
               "run AS (INSERT INTO zr_runs (host, port, started, ended, status, new_records) "
               "SELECT ?::text, ?::text, ?, ?, ?::text, ?::bigint FROM pointer RETURNING id), "
               "records AS (%2 SELECT pointer.id, %3, run.id FROM pointer, run, %4 "
               "ORDER BY r.n RETURNING 1) "
               "SELECT (SELECT id FROM run), (SELECT id FROM pointer), "
               "(SELECT count(*) FROM records)")
        .arg(newReader ? SqlTables::newReader
                       : SqlTables::movePointer + QStringLiteral(" RETURNING id"),
             recordColumns, recordValues, recordRows);
}

// More records of a commit whose run and reader are known.
const QString moreRecords = recordColumns + QStringLiteral("SELECT ?::bigint, ") + recordValues +
                            QStringLiteral(", ?::bigint FROM ") + recordRows +
                            QStringLiteral(" ORDER BY r.n");

// The values that follow a commit's pointer values: the run's, then the records'.
QVariantList runAndRecords(const SqlEngine::Commit& commit, qsizetype count)
{
    const SqlEngine::Run& run = commit.run;
    return {run.host,
            run.port,
            run.started,
            run.ended,
            run.status,
            run.newRecords,
            commit.firstPosition - 1,
            commit.day,
            run.ended,
            run.host,
            run.port,
            digitsOf(*commit.records, 0, count)};
}

} // namespace

bool PostgresEngine::prepareCommit(SqlSession& session) const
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
    nothing.run.started = nothing.run.ended = QDateTime::currentDateTimeUtc();
    if (!session.run(QStringLiteral("EXPLAIN ") + wholeCommit(false),
                     QVariantList{0, none, none, none, 0, 0, none} + runAndRecords(nothing, 0)))
        return false;
    // Rows of ids that no sequence gives, so that no id is spent; drawn at random, so that two
    // collects opening at once seldom wait on each other's row.
    const qint64 id = -1 - qint64(QRandomGenerator::global()->bounded(Q_INT64_C(1) << 62));
    const QDateTime now = nothing.run.ended;
    const QByteArray empty("");
    const QString nothingSaid = QStringLiteral("");
    // Its ROLLBACK is in the same text; a failure leaves the transaction to roll back here.
    return session.run(
               QStringLiteral(
                   "BEGIN; "
                   "INSERT INTO zr_readers (id, taken, digest, identification, identifiers) "
                   "VALUES (?, 0, ?, ?, ?); "
                   "INSERT INTO zr_runs (id, host, port, started, ended, status, new_records) "
                   "VALUES (?, ?, ?, ?, ?, ?, 0); "
                   "INSERT INTO zr_records (id, reader, position, record, day, taken_at, host, "
                   "port, run) VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?); ROLLBACK"),
               {id, empty, empty, empty, id, nothingSaid, nothingSaid, now, now, nothingSaid, id,
                id, empty, nothingSaid, now, nothingSaid, nothingSaid, id}) ||
           (session.rollback(), false);
}

SqlEngine::Committed PostgresEngine::commit(SqlSession& session, const Commit& commit,
                                            qint64* reader) const
{
    // One round trip for a night's records, with the COMMIT in its text: a round trip waits for
    // the server's process, and twenty collects committing at once share two cores with their
    // servers. A reader's full memory takes a few more.
    auto failed = [&session] { return session.rollback(), Committed::Failed; };
    const CollectState::Reader& after = commit.after;
    const CollectState::Reader& before = commit.before;
    const QList<QByteArray>& all = *commit.records;
    const qsizetype first = std::min(all.size(), recordsAStatement);
    QVariantList values{after.taken, after.digest, after.identification, after.identifiers};
    if (commit.reader >= 0)
        values << commit.reader << before.taken << before.digest;
    values += runAndRecords(commit, first);
    const bool whole = first == all.size();
    const std::optional<QList<QVariantList>> rows =
        session.rows(QStringLiteral("BEGIN; ") + wholeCommit(commit.reader < 0) +
                         (whole ? QStringLiteral("; COMMIT") : QString()),
                     values);
    if (!rows || rows->size() != 1)
        return failed();
    // The pointer had moved: nothing was added (and a whole commit committed nothing).
    if (rows->first().at(0).isNull())
        return session.rollback(), Committed::Moved;
    const qint64 run = rows->first().at(0).toLongLong();
    *reader = rows->first().at(1).toLongLong();
    for (qsizetype start = first; start < all.size(); start += recordsAStatement) {
        const qsizetype end = std::min(all.size(), start + recordsAStatement);
        const QString last = end == all.size() ? QStringLiteral("; COMMIT") : QString();
        if (!session.run(moreRecords + last,
                         {*reader, commit.firstPosition + start - 1, commit.day, commit.run.ended,
                          commit.run.host, commit.run.port, run, digitsOf(all, start, end)}))
            return failed();
    }
    return Committed::Done;
}
