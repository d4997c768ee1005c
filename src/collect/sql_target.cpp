#include "sql_target.h"

#include "operations/upload_file.h"
#include "system/shown_path.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <utility>

namespace
{

// The schema part of "schema.table"; SQLite's names have none.
QString schemaOf(const QString& place)
{
    // Takes everything before the last dot: "public.zr_runs" gives "public", and a bare "zr_runs"
    // gives an empty string, so SQLite's tables compare as being in the same schema.
    return place.section(QLatin1Char('.'), 0, -2);
}

// Where the words that help an admin go: after what failed.
QString withHint(const QString& reason, const QString& hint)
{
    return hint.isEmpty() ? reason : reason + QStringLiteral("; ") + hint;
}

} // namespace

SqlTarget::SqlTarget(const CollectAddress::Address& address, const QDate& day, const QString& port)
    : engine_(engineFor(address)), shown_(escapedControls(address.text)), where_(address.text),
      day_(day), port_(port), host_(QSysInfo::machineHostName()),
      started_(QDateTime::currentDateTimeUtc()),
      key_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    Q_ASSERT(engine_.connection);
}

bool SqlTarget::fail(const QString& reason)
{
    reason_ = reason;
    problem_ = shown_ + QStringLiteral(": ") + reason;
    return false;
}

bool SqlTarget::reach(SqlSession::Use use)
{
    use_ = use;
    const SqlConnection& connection = *engine_.connection;
    const QString refused = connection.refusal(use);
    if (!refused.isEmpty())
        return fail(refused);
    const bool opened = session_.open(
        connection.driver(), connection.package(),
        [&connection, use](QSqlDatabase& db) { connection.apply(db, use); },
        connection.valuesInText());
    if (!opened)
        return fail(connection.connectionFailure(session_.failure()));
    session_.bound(connection.statementBoundMs(), connection.cutter(session_.database()));
    return connection.beginSession(session_, use) || failed();
}

bool SqlTarget::open()
{
    // Collects starting at once on a new SQLite database all turn it to WAL and make its
    // tables. Where two connections could wait on each other for that, SQLite refuses one at
    // once rather than wait: the opening is tried afresh while the busy time lasts.
    const QDeadlineTimer patience(engine_.connection->busyMs());
    for (;;) {
        if (reach(SqlSession::Use::Collect) && check(SqlSession::Use::Collect) &&
            (engine_.writer->prepareCommit(session_) || failed()) && readPointers()) {
            readAtOpen_ = true;
            return true;
        }
        if (!engine_.connection->busy(session_) || patience.hasExpired())
            return false;
        session_.close();
        QThread::msleep(20);
    }
}

bool SqlTarget::check(SqlSession::Use use)
{
    std::optional<SqlCatalog::Found> found = engine_.catalog->find(session_);
    if (!found)
        return failed();
    const bool none =
        std::none_of(found->tables.begin(), found->tables.end(),
                     [](const SqlCatalog::Found::Table& table) { return table.found; });
    if (none) {
        const QString missing =
            QStringLiteral("it holds no tables of zr-reader's in %1").arg(found->searched);
        if (use == SqlSession::Use::Read)
            return fail(withHint(missing, found->elsewhere));
        if (!found->mayCreate)
            return fail(withHint(
                missing + (found->createIn.isEmpty()
                               ? QStringLiteral(", and none to make them in")
                               : QStringLiteral(", and the role may not make them in the schema "
                                                "%1: an owner makes them once")
                                     .arg(found->createIn)),
                found->elsewhere));
        if (!makeTables())
            return false;
        found = engine_.catalog->find(session_);
        if (!found)
            return failed();
    }
    if (!found->tables.first().found)
        return foreign(*found);
    const std::optional<QString> lacking = engine_.catalog->missingRights(session_, use);
    if (!lacking)
        return failed();
    if (!lacking->isEmpty())
        return fail(*lacking);
    // A later zr-reader's tables may differ: its version is told first.
    if (!checkVersion())
        return false;
    // An upgrade changed the tables: they are looked at as they are now.
    if (std::exchange(upgraded_, false)) {
        found = engine_.catalog->find(session_);
        if (!found)
            return failed();
    }
    return checkTables(*found, use);
}

bool SqlTarget::foreign(const SqlCatalog::Found& found)
{
    QStringList others;
    for (const SqlCatalog::Found::Table& table : found.tables) {
        if (table.found)
            others << table.place;
    }
    return fail(QStringLiteral("%1 is not zr-reader's (zr-reader keeps the version of its tables "
                               "in %2, which is not there): zr-reader adds no table beside "
                               "another program's")
                    .arg(others.join(QStringLiteral(", ")), SqlTables::versionTable));
}

bool SqlTarget::checkTables(const SqlCatalog::Found& found, SqlSession::Use use)
{
    const QList<SqlTables::Table>& tables = SqlTables::tables();
    const SqlCatalog::Found::Table& mark = found.tables.first();
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const SqlCatalog::Found::Table& table = found.tables.at(i);
        // A reader of records looks only at the version and the records.
        if (use == SqlSession::Use::Read && i != 0 && i != tables.size() - 1)
            continue;
        if (!table.found)
            return fail(QStringLiteral("it lacks the table %1 that zr-reader makes beside %2")
                            .arg(tables.at(i).name, mark.place));
        if (!table.isTable)
            return fail(QStringLiteral("%1 is not a table").arg(table.place));
        if (schemaOf(table.place) != schemaOf(mark.place))
            return fail(QStringLiteral("its tables are in different schemas: %1 and %2")
                            .arg(mark.place, table.place));
        const SqlDialect& dialect = *engine_.dialect;
        const QString differences = SqlTables::differences(
            tables.at(i), table.columns,
            [&dialect](SqlTables::Type type, const QString& seen) {
                return dialect.isType(type, seen);
            },
            [&dialect](SqlTables::Type type) { return dialect.word(type); });
        if (!differences.isEmpty())
            return fail(QStringLiteral("the table %1 is not zr-reader's: %2")
                            .arg(table.place, differences));
    }
    return true;
}

bool SqlTarget::checkVersion()
{
    const std::optional<QList<QVariantList>> rows =
        session_.rows(QStringLiteral("SELECT version FROM zr_schema"));
    if (!rows)
        return failed();
    QList<int> versions;
    for (const QVariantList& row : *rows)
        versions << row.first().toInt();
    return checkVersion(versions);
}

bool SqlTarget::checkVersion(const QList<int>& versions)
{
    if (versions.isEmpty())
        return fail(QStringLiteral("its table zr_schema holds no version"));
    if (versions.size() > 1)
        return fail(QStringLiteral("its table zr_schema holds %1 versions, where zr-reader "
                                   "writes one")
                        .arg(versions.size()));
    const int version = versions.first();
    if (version > SqlTables::version)
        return fail(QStringLiteral("its tables are of version %1, which this zr-reader does not "
                                   "know (it knows version %2)")
                        .arg(version)
                        .arg(SqlTables::version));
    if (version == SqlTables::version ||
        (version == SqlTables::firstVersion && use_ == SqlSession::Use::Read))
        return true;
    if (version != SqlTables::firstVersion)
        return fail(
            QStringLiteral("its tables are of version %1, not one zr-reader wrote").arg(version));
    return upgrade();
}

bool SqlTarget::upgrade()
{
    // Version 1's runs carry no commit keys; the tables' owner (or a collect whose role may
    // alter them) brings them to this version once.
    auto cannot = [this] {
        fail(QStringLiteral("its tables are of version %1, and it cannot bring them to version "
                            "%2: %3 (their owner upgrades them by running setup.sql again)")
                 .arg(SqlTables::firstVersion)
                 .arg(SqlTables::version)
                 .arg(session_.failure()));
        session_.rollback();
        return false;
    };
    std::unique_ptr<WriteTurn> turn;
    if (!engine_.writer->awaitTurn(session_, &turn) || !engine_.writer->beginMaking(session_))
        return cannot();
    const std::optional<QList<QVariantList>> versions =
        session_.rows(QStringLiteral("SELECT version FROM zr_schema"));
    if (!versions)
        return cannot();
    // Another collect upgraded them while this one waited to.
    if (versions->size() == 1 && versions->first().first().toInt() == SqlTables::version) {
        session_.rollback();
        upgraded_ = true;
        return true;
    }
    for (const QString& statement : SqlTables::upgrade()) {
        if (!session_.run(statement))
            return cannot();
    }
    upgraded_ = true;
    return session_.run(QStringLiteral("COMMIT")) || cannot();
}

bool SqlTarget::makeTables()
{
    auto cannot = [this] {
        fail(QStringLiteral("cannot make its tables: ") + session_.failure());
        session_.rollback();
        return false;
    };
    std::unique_ptr<WriteTurn> turn;
    if (!engine_.writer->awaitTurn(session_, &turn) || !engine_.writer->beginMaking(session_))
        return cannot();
    // Another collect may have made them while this one waited to.
    const std::optional<SqlCatalog::Found> found = engine_.catalog->find(session_);
    if (!found)
        return cannot();
    if (std::any_of(found->tables.begin(), found->tables.end(),
                    [](const SqlCatalog::Found::Table& table) { return table.found; })) {
        session_.rollback();
        return true;
    }
    const SqlDialect& dialect = *engine_.dialect;
    for (const QString& statement :
         SqlTables::creation([&dialect](SqlTables::Type type) { return dialect.word(type); })) {
        if (!session_.run(statement))
            return cannot();
    }
    return session_.run(QStringLiteral("COMMIT")) || cannot();
}

std::optional<QList<CollectState::Reader>> SqlTarget::pointers()
{
    // The commit moves a pointer only from where it was read: those read at open() serve the
    // first commit, with no round trip in the window before "cl". After a commit that found
    // them moved or that failed, they are read on the connection as it is, then once on one
    // made now: the upload may have outlasted the first (a server's limit on idle sessions, a
    // pooler or a firewall ends it).
    if (std::exchange(readAtOpen_, false))
        return read_;
    if (readPointers() || (reach(SqlSession::Use::Collect) && readPointers()))
        return read_;
    return std::nullopt;
}

bool SqlTarget::readPointers()
{
    // One statement: the tables' version rows first (no id), then every reader's pointer. A
    // retired row (its reader cleared) is no pointer, but counts among the rows made.
    const std::optional<QList<QVariantList>> rows = session_.rows(
        QStringLiteral(
            "SELECT CAST(NULL AS bigint), CAST(NULL AS bigint), CAST(NULL AS %1), "
            "CAST(NULL AS %1), CAST(NULL AS %1), version, CAST(NULL AS bigint) FROM zr_schema "
            "UNION ALL SELECT id, taken, digest, identification, identifiers, NULL, retired "
            "FROM zr_readers ORDER BY 1 NULLS FIRST")
            .arg(engine_.dialect->word(SqlTables::Type::Bytes)));
    if (!rows)
        return failed();
    QList<int> versions;
    ids_.clear();
    read_.clear();
    newestReader_ = 0;
    for (const QVariantList& row : *rows) {
        if (row.at(0).isNull()) {
            versions << row.at(5).toInt();
            continue;
        }
        newestReader_ = std::max(newestReader_, row.at(0).toLongLong());
        if (row.at(6).toLongLong() != 0)
            continue;
        ids_ << row.at(0).toLongLong();
        read_ << CollectState::Reader{row.at(1).toLongLong(), row.at(2).toByteArray(),
                                      row.at(3).toByteArray(), row.at(4).toByteArray()};
    }
    return checkVersion(versions);
}

SqlWriter::Run SqlTarget::runRow(const QString& status, qint64 newRecords) const
{
    return {host_, port_, started_, QDateTime::currentDateTimeUtc(), status, newRecords};
}

CollectTarget::Commit SqlTarget::commit(const Move& move)
{
    const bool isNew = move.reader >= ids_.size();
    SqlWriter::Commit written;
    written.reader = isNew ? -1 : ids_.at(move.reader);
    written.newestReader = newestReader_;
    if (!isNew)
        written.before = read_.at(move.reader);
    written.after = move.readers.at(move.reader);
    written.run = runRow(move.status, move.records.size());
    written.key = key_;
    written.records = &move.records;
    written.firstPosition = move.firstPosition;
    written.day = day_.toString(CollectState::dayFormat);
    // Held to the end of the transaction: the next collect's commit starts as this one ends.
    std::unique_ptr<WriteTurn> turn;
    if (!engine_.writer->awaitTurn(session_, &turn))
        return notCommitted(written);
    const SqlWriter::Staged staged = engine_.writer->stage(session_, written);
    if (staged.state == SqlWriter::Staging::Moved) {
        session_.rollback();
        return Commit::Moved;
    }
    if (staged.state == SqlWriter::Staging::Failed)
        return notCommitted(written);
    // What the database holds now, before it is committed: a trigger, a rule or anything of the
    // database's own that dropped or changed a row is seen here, and nothing is kept.
    const std::optional<SqlWriter::Held> held = engine_.writer->held(session_, staged);
    if (!held)
        return notCommitted(written);
    if (const QString differs = differences(*held, written); !differs.isEmpty()) {
        session_.rollback();
        fail(differs);
        return Commit::Failed;
    }
    if (!session_.run(QStringLiteral("COMMIT")))
        return notCommitted(written);
    committedId_ = staged.reader;
    committed_ = written.after;
    return Commit::Done;
}

QString SqlTarget::differences(const SqlWriter::Held& held, const SqlWriter::Commit& commit) const
{
    const QList<QByteArray>& records = *commit.records;
    QStringList told;
    if (held.records != records.size())
        told << QStringLiteral("it holds %1 of the %2 records it was sent")
                    .arg(held.records)
                    .arg(records.size());
    else if (held.digest != CollectState::recordsDigest(records, records.size()))
        told << QStringLiteral("the records it holds differ from those it was sent");
    if (held.taken != commit.after.taken || held.pointerDigest != commit.after.digest)
        told << QStringLiteral("the reader's pointer it holds differs from the one it was sent");
    if (told.isEmpty())
        return {};
    return told.join(QStringLiteral("; ")) +
           QStringLiteral(" (a trigger or a rule of the database's own?): nothing was kept");
}

CollectTarget::Commit SqlTarget::notCommitted(const SqlWriter::Commit& commit)
{
    failed();
    session_.rollback();
    // The commit is the first statement since the upload, and its connection may be gone, or
    // its answer lost after the server committed: its key tells, on the connection as it is
    // or on one made now.
    const QString why = reason_;
    // A stop was asked for: no new wait on the database.
    if (session_.stopped())
        return Commit::Unknown;
    std::optional<bool> landed = landedByKey();
    if (!landed && reach(SqlSession::Use::Collect))
        landed = landedByKey();
    if (!landed) {
        fail(QStringLiteral("%1; asked again whether the commit landed: %2")
                 .arg(why, session_.failure()));
        return Commit::Unknown;
    }
    if (*landed) {
        if (!readPointers())
            return Commit::Unknown;
        const auto at = std::find_if(read_.begin(), read_.end(), [&](const auto& reader) {
            return reader.taken == commit.after.taken && reader.digest == commit.after.digest;
        });
        if (at == read_.end())
            return Commit::Unknown;
        committedId_ = ids_.at(at - read_.begin());
        committed_ = commit.after;
        return Commit::Done;
    }
    fail(why);
    // Not there: tried once more, on pointers read anew; one that the server refuses fails
    // again, and says why.
    if (!std::exchange(triedAgain_, true))
        return Commit::Moved;
    return Commit::Failed;
}

std::optional<bool> SqlTarget::landedByKey()
{
    const std::optional<QList<QVariantList>> rows = session_.rows(SqlTables::runByKey, {key_});
    if (!rows)
        return std::nullopt;
    return !rows->isEmpty();
}

bool SqlTarget::startOver(const Move& move)
{
    if (startOverOnce(move))
        return true;
    if (moved_ || session_.stopped())
        return false;
    // The first try's end was not seen: on a connection made anew, the reader's row shows
    // whether it was retired, and it is tried once more where it was not.
    const QString why = reason_;
    if (!reach(SqlSession::Use::Collect))
        return fail(why);
    if (retired())
        return true;
    return startOverOnce(move);
}

bool SqlTarget::retired()
{
    const std::optional<QList<QVariantList>> rows = session_.rows(
        QStringLiteral("SELECT retired FROM zr_readers WHERE id = ?"), {committedId_});
    return rows && rows->size() == 1 && rows->first().first().toLongLong() != 0;
}

bool SqlTarget::startOverOnce(const Move& move)
{
    // A pointer never moves back: the reader's row is retired, moved from where the commit left
    // it, and a new row, taken none, starts the cleared reader's records over.
    moved_ = false;
    const CollectState::Reader& reader = move.readers.at(move.reader);
    auto abort = [this] {
        failed();
        session_.rollback();
        return false;
    };
    std::unique_ptr<WriteTurn> turn;
    if (!engine_.writer->awaitTurn(session_, &turn) || !engine_.writer->beginWriting(session_) ||
        !session_.run(SqlTables::retireReader, {committedId_, committed_.taken, committed_.digest}))
        return abort();
    if (session_.changed() != 1) {
        // A twin reader's collect (the same records) may have retired it first: its records
        // start over all the same.
        const bool already = retired();
        session_.rollback();
        if (already)
            return true;
        moved_ = true;
        return fail(QStringLiteral("another collect moved the reader's pointer meanwhile"));
    }
    const SqlWriter::Run cleared = runRow(move.status, 0);
    if (!session_.run(SqlTables::clearedReader,
                      {reader.digest, reader.identification, reader.identifiers}) ||
        !session_.rows(SqlTables::newRun,
                       {cleared.host, cleared.port, cleared.started, cleared.ended, cleared.status,
                        cleared.newRecords, QUuid::createUuid().toString()}) ||
        !session_.run(QStringLiteral("COMMIT")))
        return abort();
    committed_ = reader;
    return true;
}

std::optional<QByteArray> SqlTarget::recordLines(const QDate& day)
{
    if (!reach(SqlSession::Use::Read) || !check(SqlSession::Use::Read))
        return std::nullopt;
    QSqlQuery query(session_.database());
    query.setForwardOnly(true);
    // Collects commit side by side, and the rows of two commits may take their numbers in
    // turns: each collect's records are given together, in the reader's order, as a day file
    // holds them.
    query.prepare(QStringLiteral("SELECT record FROM zr_records") +
                  (day.isValid() ? QStringLiteral(" WHERE day = ?") : QString()) +
                  QStringLiteral(" ORDER BY run, id"));
    if (day.isValid())
        query.addBindValue(day.toString(CollectState::dayFormat));
    if (!session_.exec(query)) {
        failed();
        return std::nullopt;
    }
    QByteArray lines;
    while (query.next())
        lines += UploadFile::lineFor(query.value(0).toByteArray());
    // A read cut short is a failure, never fewer records.
    if (query.lastError().isValid()) {
        session_.fail(query.lastError());
        failed();
        return std::nullopt;
    }
    return lines;
}
