#include "sql_target.h"

#include "operations/upload_file.h"

#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QVariant>

// What differs between the two engines: a row's own number, bytes, a point in time, how a
// transaction takes the lock that keeps other collects' commits out of it.
struct SqlTarget::Dialect {
    const char* driver;
    const char* package; // Debian's, for the message when the driver is missing
    const char* id;
    const char* bytes;
    const char* time;
    QStringList begin;       // a transaction that holds the readers against other commits
    QStringList beginSchema; // one that may create the schema, one creator at a time
};

namespace
{

// The driver's words for what failed, on one line: the server's own message first.
QString reasonIn(const QSqlError& error)
{
    const QString server = error.databaseText().simplified();
    return server.isEmpty() ? error.driverText().simplified() : server;
}

// The statements of the schema, in the order they run; $ID, $BYTES and $TIME stand for the
// dialect's words.
const char* const schemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS zr_schema (version integer NOT NULL)",
    "CREATE TABLE IF NOT EXISTS zr_readers (id $ID, taken bigint NOT NULL, digest $BYTES NOT NULL, "
    "identification $BYTES NOT NULL, identifiers $BYTES NOT NULL)",
    "CREATE TABLE IF NOT EXISTS zr_runs (id $ID, host text NOT NULL, port text NOT NULL, "
    "started $TIME NOT NULL, ended $TIME NOT NULL, status text NOT NULL, new_records bigint NOT "
    "NULL)",
    "CREATE TABLE IF NOT EXISTS zr_records (id $ID, reader bigint NOT NULL REFERENCES "
    "zr_readers (id), position bigint NOT NULL, record $BYTES NOT NULL, day text NOT NULL, "
    "taken_at $TIME NOT NULL, host text NOT NULL, port text NOT NULL, run bigint NOT NULL "
    "REFERENCES zr_runs (id))",
    "CREATE INDEX IF NOT EXISTS zr_records_by_day ON zr_records (day, id)",
};

const SqlTarget::Dialect sqlite{
    "QSQLITE",
    "libqt6sql6-sqlite",
    "INTEGER PRIMARY KEY AUTOINCREMENT",
    "BLOB",
    "TEXT",
    {QStringLiteral("BEGIN IMMEDIATE")},
    {QStringLiteral("BEGIN IMMEDIATE")},
};

const SqlTarget::Dialect postgres{
    "QPSQL",
    "libqt6sql6-psql",
    "bigserial PRIMARY KEY",
    "bytea",
    "timestamptz",
    {QStringLiteral("BEGIN"),
     // Commits of collects into one database follow one another: each reads the pointers it
     // moves after the one before has committed. Readers of records are not held up.
     QStringLiteral("LOCK TABLE zr_readers IN SHARE ROW EXCLUSIVE MODE")},
    {QStringLiteral("BEGIN"), QStringLiteral("SELECT pg_advisory_xact_lock(2093746185)")},
};

const SqlTarget::Dialect* dialectFor(CollectAddress::Kind kind)
{
    return kind == CollectAddress::Kind::Sqlite ? &sqlite : &postgres;
}

int connections = 0;

// How long a collect waits for another's hold on a SQLite database.
constexpr int sqliteBusyMs = 30000;

// SQLite's "busy" and "locked", whatever the detail its extended codes add.
bool isSqliteBusy(const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    return numeric && (code == 5 || code == 6);
}

} // namespace

SqlTarget::SqlTarget(const CollectAddress::Address& address, const QString& shown, const QDate& day,
                     const QString& port)
    : address_(address), shown_(shown), day_(day), port_(port), host_(QSysInfo::machineHostName()),
      started_(QDateTime::currentDateTimeUtc()),
      connection_(QStringLiteral("zr-collect-%1").arg(++connections)),
      dialect_(dialectFor(address.kind))
{
}

SqlTarget::~SqlTarget()
{
    disconnect();
}

void SqlTarget::disconnect()
{
    if (QSqlDatabase::contains(connection_)) {
        // Closing ends an open transaction without its commit.
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool SqlTarget::fail(const QString& failure, const QString& reason)
{
    problem_ = failure + QStringLiteral(": ") + reason;
    return false;
}

bool SqlTarget::fail(const QString& failure, const QSqlError& error)
{
    busy_ = address_.kind == CollectAddress::Kind::Sqlite && isSqliteBusy(error);
    return fail(failure, reasonIn(error));
}

bool SqlTarget::connect(const QString& action, bool readOnly)
{
    const QString driver = QString::fromLatin1(dialect_->driver);
    if (!QSqlDatabase::isDriverAvailable(driver))
        return fail(action, QStringLiteral("Qt's SQL driver %1 is not installed (Debian: %2)")
                                .arg(driver, QString::fromLatin1(dialect_->package)));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_);
    if (address_.kind == CollectAddress::Kind::Sqlite) {
        db.setDatabaseName(address_.path);
        // Another collect's commit lasts milliseconds: wait for it rather than fail. A reader
        // of records makes no file where there was none.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(sqliteBusyMs) +
                             (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    } else {
        const CollectAddress::Server& server = address_.server;
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setDatabaseName(server.database);
        db.setUserName(server.user);
        QStringList options = server.options;
        // A server that does not answer ends the wait, unless the URI says how long.
        if (options.filter(QStringLiteral("connect_timeout=")).isEmpty())
            options << QStringLiteral("connect_timeout='10'");
        db.setConnectOptions(options.join(QLatin1Char(' ')));
    }
    if (!db.open())
        return fail(action, db.lastError());
    if (address_.kind == CollectAddress::Kind::Sqlite && !readOnly) {
        // "cl" follows the commit: the commit must be on the disk when it returns.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
            return fail(action, query.lastError());
    }
    return true;
}

bool SqlTarget::exec(const QString& statement, const QString& failure)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (query.exec(statement))
        return true;
    fail(failure, query.lastError());
    rollback();
    return false;
}

bool SqlTarget::rollback()
{
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (db.isOpen())
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return false;
}

bool SqlTarget::open()
{
    const QString refused = QStringLiteral("Collect not started: %1").arg(shown_);
    // Collects starting at once on a new SQLite database all turn it to WAL and make its tables.
    // Where two connections could wait on each other for that, SQLite refuses one at once
    // rather than wait: the opening is tried afresh while the busy time lasts.
    const QDeadlineTimer patience(sqliteBusyMs);
    for (;;) {
        busy_ = false;
        if (connect(refused, false) && ensureSchema() && checkVersion(refused))
            return true;
        if (!busy_ || patience.hasExpired())
            return false;
        disconnect();
        QThread::msleep(20);
    }
}

bool SqlTarget::ensureSchema()
{
    const QString refused =
        QStringLiteral("Collect not started: cannot make the tables in %1").arg(shown_);
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (db.tables().contains(QStringLiteral("zr_schema")))
        return true;
    for (const QString& statement : dialect_->beginSchema) {
        if (!exec(statement, refused))
            return false;
    }
    for (const char* statement : schemaStatements) {
        const QString text = QString::fromLatin1(statement)
                                 .replace(QStringLiteral("$ID"), QLatin1String(dialect_->id))
                                 .replace(QStringLiteral("$BYTES"), QLatin1String(dialect_->bytes))
                                 .replace(QStringLiteral("$TIME"), QLatin1String(dialect_->time));
        if (!exec(text, refused))
            return false;
    }
    return exec(QStringLiteral("INSERT INTO zr_schema (version) SELECT %1 WHERE NOT EXISTS "
                               "(SELECT 1 FROM zr_schema)")
                    .arg(schemaVersion),
                refused) &&
           exec(QStringLiteral("COMMIT"), refused);
}

bool SqlTarget::checkVersion(const QString& refused)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("SELECT version FROM zr_schema")) || !query.next())
        return fail(refused, QStringLiteral("its table zr_schema holds no version (%1)")
                                 .arg(reasonIn(query.lastError())));
    const int version = query.value(0).toInt();
    if (version > schemaVersion)
        return fail(refused, QStringLiteral("its tables are of version %1, which this zr-reader "
                                            "does not know (it knows version %2)")
                                 .arg(version)
                                 .arg(schemaVersion));
    if (version != schemaVersion)
        return fail(refused, QStringLiteral("its tables are of version %1, not one zr-reader "
                                            "wrote")
                                 .arg(version));
    return true;
}

std::optional<QList<CollectState::Reader>> SqlTarget::pointers(const QString& failure)
{
    const QString action = failure + QStringLiteral("\r") + shown_;
    for (const QString& statement : dialect_->begin) {
        if (!exec(statement, action))
            return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, taken, digest, identification, identifiers FROM "
                                   "zr_readers ORDER BY id"))) {
        fail(action, query.lastError());
        rollback();
        return std::nullopt;
    }
    QList<CollectState::Reader> readers;
    ids_.clear();
    while (query.next()) {
        ids_ << query.value(0).toLongLong();
        readers << CollectState::Reader{query.value(1).toLongLong(), query.value(2).toByteArray(),
                                        query.value(3).toByteArray(), query.value(4).toByteArray()};
    }
    return readers;
}

qint64 SqlTarget::insertRun(const Move& move, const QDateTime& now)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("INSERT INTO zr_runs (host, port, started, ended, status, "
                                 "new_records) VALUES (?, ?, ?, ?, ?, ?) RETURNING id"));
    query.addBindValue(host_);
    query.addBindValue(port_);
    query.addBindValue(started_);
    query.addBindValue(now);
    query.addBindValue(move.status);
    query.addBindValue(qint64(move.records.size()));
    if (!query.exec() || !query.next()) {
        problem_ = reasonIn(query.lastError());
        return -1;
    }
    const qint64 run = query.value(0).toLongLong();
    // SQLite commits nothing while a statement is still being read.
    query.finish();
    return run;
}

bool SqlTarget::commit(const Move& move, const QString& failure)
{
    const QString action = failure + QStringLiteral("\r") + shown_;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const CollectState::Reader& reader = move.readers.at(move.reader);
    QSqlQuery query(db);
    if (move.reader < ids_.size()) {
        query.prepare(QStringLiteral("UPDATE zr_readers SET taken = ?, digest = ?, "
                                     "identification = ?, identifiers = ? WHERE id = ?"));
    } else {
        query.prepare(QStringLiteral("INSERT INTO zr_readers (taken, digest, identification, "
                                     "identifiers) VALUES (?, ?, ?, ?) RETURNING id"));
    }
    query.addBindValue(reader.taken);
    query.addBindValue(reader.digest);
    query.addBindValue(reader.identification);
    query.addBindValue(reader.identifiers);
    if (move.reader < ids_.size())
        query.addBindValue(ids_.at(move.reader));
    if (!query.exec() || (move.reader >= ids_.size() && !query.next()))
        return fail(action, query.lastError()) || rollback();
    if (move.reader >= ids_.size())
        ids_ << query.value(0).toLongLong();
    query.finish();
    const qint64 run = insertRun(move, now);
    if (run < 0)
        return fail(action, problem_) || rollback();
    QSqlQuery records(db);
    records.prepare(QStringLiteral("INSERT INTO zr_records (reader, position, record, day, "
                                   "taken_at, host, port, run) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString day = day_.toString(QStringLiteral("yyyy-MM-dd"));
    for (qsizetype i = 0; i < move.records.size(); ++i) {
        records.addBindValue(ids_.at(move.reader));
        // Counted from 1, as the reader's records are.
        records.addBindValue(move.firstPosition + i + 1);
        records.addBindValue(move.records.at(i));
        records.addBindValue(day);
        records.addBindValue(now);
        records.addBindValue(host_);
        records.addBindValue(port_);
        records.addBindValue(run);
        if (!records.exec())
            return fail(action, records.lastError()) || rollback();
    }
    return exec(QStringLiteral("COMMIT"), action);
}

bool SqlTarget::startOver(const Move& move, const QString& failure)
{
    const QString action = failure + QStringLiteral("\r") + shown_;
    for (const QString& statement : dialect_->begin) {
        if (!exec(statement, action))
            return false;
    }
    const CollectState::Reader& reader = move.readers.at(move.reader);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("UPDATE zr_readers SET taken = ?, digest = ? WHERE id = ?"));
    query.addBindValue(reader.taken);
    query.addBindValue(reader.digest);
    query.addBindValue(ids_.at(move.reader));
    if (!query.exec())
        return fail(action, query.lastError()) || rollback();
    if (insertRun(move, QDateTime::currentDateTimeUtc()) < 0)
        return fail(action, problem_) || rollback();
    return exec(QStringLiteral("COMMIT"), action);
}

std::optional<QByteArray> SqlTarget::dayLines(const QDate& day)
{
    const QString action = QStringLiteral("Cannot read the records of %1").arg(shown_);
    if (!connect(action, true))
        return std::nullopt;
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // A database no collect has filled holds no records.
    if (!db.tables().contains(QStringLiteral("zr_schema")))
        return QByteArray();
    if (!checkVersion(action))
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QString statement = QStringLiteral("SELECT record FROM zr_records");
    if (day.isValid())
        statement += QStringLiteral(" WHERE day = ?");
    query.prepare(statement + QStringLiteral(" ORDER BY id"));
    if (day.isValid())
        query.addBindValue(day.toString(QStringLiteral("yyyy-MM-dd")));
    if (!query.exec()) {
        fail(action, query.lastError());
        return std::nullopt;
    }
    QByteArray lines;
    while (query.next())
        lines += UploadFile::lineFor(query.value(0).toByteArray());
    return lines;
}
