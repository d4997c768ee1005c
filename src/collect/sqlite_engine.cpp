#include "sqlite_engine.h"

#include "collect_address.h"
#include "system/shown_path.h"
#include "system/untrusted_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

QString SqliteEngine::refusal(Use use) const
{
    // SQLite opens what it is given: a FIFO would block it, and a device would gain journal
    // files beside it.
    const QString file = CollectAddress::sqliteFile(path_);
    if (const QString why = UntrustedFile::whyNotAFile(file); !why.isEmpty())
        return QStringLiteral("%1: %2").arg(shownPath(file), why);
    if (use == Use::Read && !QFileInfo::exists(file))
        return QStringLiteral("there is no file %1").arg(shownPath(file));
    return {};
}

void SqliteEngine::apply(QSqlDatabase& db, Use use) const
{
    db.setDatabaseName(path_);
    // Another collect's commit lasts milliseconds: wait for it rather than fail. A reader of
    // records makes no file where there was none. A "file:" URI is read as SQLite reads one.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI").arg(busyMs) +
                         (use == Use::Read ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
}

bool SqliteEngine::beginSession(SqlSession& session, Use use) const
{
    if (use == Use::Collect) {
        // "cl" follows the commit: the commit must be on the disk when it returns.
        return session.run(QStringLiteral("PRAGMA journal_mode=WAL")) &&
               session.run(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    // A database in WAL mode is read through a file that SQLite makes beside it: where the
    // folder is not the user's to write, say so rather than leave SQLite's words alone.
    if (session.rows(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return true;
    const QString file = CollectAddress::sqliteFile(path_);
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo(folder).isWritable())
        return false;
    return session.fail(QStringLiteral("%1 (SQLite makes %2-shm beside a database it reads, and "
                                       "the folder %3 is not writable to this user)")
                            .arg(session.failure(), shownPath(file), shownPath(folder)));
}

QString SqliteEngine::word(SqlTables::Type type) const
{
    switch (type) {
    case SqlTables::Type::Id:
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case SqlTables::Type::Number:
        return QStringLiteral("bigint");
    case SqlTables::Type::Version:
        return QStringLiteral("integer");
    case SqlTables::Type::Bytes:
        return QStringLiteral("BLOB");
    case SqlTables::Type::Text:
        return QStringLiteral("text");
    case SqlTables::Type::Time:
        return QStringLiteral("TEXT");
    }
    return {};
}

bool SqliteEngine::isType(SqlTables::Type type, const QString& found) const
{
    return word(type).section(QLatin1Char(' '), 0, 0).compare(found, Qt::CaseInsensitive) == 0;
}

std::optional<SqlEngine::Found> SqliteEngine::find(SqlSession& session) const
{
    Found found;
    found.searched = shownPath(CollectAddress::sqliteFile(path_));
    found.createIn = found.searched;
    found.mayCreate = true;
    // One statement, so one view of the file: another collect making the tables at this
    // moment makes all of them or none, and statements a table each could see some of them.
    // The names are zr-reader's own, never the user's.
    QStringList names;
    for (const SqlTables::Table& table : SqlTables::tables())
        names << QLatin1Char('\'') + table.name + QLatin1Char('\'');
    const std::optional<QList<QVariantList>> rows =
        session.rows(QStringLiteral("SELECT m.name, m.type, p.name, p.type FROM sqlite_master AS m "
                                    "LEFT JOIN pragma_table_info(m.name) AS p ON m.type = 'table' "
                                    "WHERE m.name IN (%1) ORDER BY m.name, p.cid")
                         .arg(names.join(QStringLiteral(", "))));
    if (!rows)
        return std::nullopt;
    for (const SqlTables::Table& table : SqlTables::tables()) {
        Found::Table seen;
        seen.place = table.name;
        for (const QVariantList& row : *rows) {
            if (row.at(0).toString() != table.name)
                continue;
            seen.found = true;
            seen.isTable = row.at(1).toString() == QLatin1String("table");
            if (!row.at(2).isNull())
                seen.columns << SqlTables::FoundColumn{row.at(2).toString(), row.at(3).toString()};
        }
        found.tables << seen;
    }
    return found;
}

std::optional<QString> SqliteEngine::missingRights(SqlSession& session, Use use) const
{
    if (use == Use::Read)
        return QString();
    // The write lock taken and given back: a file or folder this user may not write, found
    // now rather than at the commit.
    if (session.run(QStringLiteral("BEGIN IMMEDIATE")))
        return session.run(QStringLiteral("ROLLBACK")) ? std::optional<QString>(QString())
                                                       : std::nullopt;
    return QStringLiteral("it cannot be written: %1").arg(session.failure());
}

bool SqliteEngine::beginMaking(SqlSession& session) const
{
    return session.run(QStringLiteral("BEGIN IMMEDIATE"));
}

bool SqliteEngine::beginWriting(SqlSession& session) const
{
    return session.run(QStringLiteral("BEGIN IMMEDIATE"));
}

SqlEngine::Staged SqliteEngine::stage(SqlSession& session, const Commit& commit) const
{
    // The write lock is held from here to the end: SQLite commits one collect at a time.
    auto failed = [&session] {
        session.rollback();
        return Staged{};
    };
    if (!beginWriting(session))
        return failed();
    Staged staged{Committed::Done};
    const CollectState::Reader& after = commit.after;
    if (commit.reader < 0) {
        const std::optional<QList<QVariantList>> rows =
            session.rows(SqlTables::newReader, {after.taken, after.digest, after.identification,
                                                after.identifiers, commit.newestReader});
        if (!rows)
            return failed();
        // Another collect made a reader's row since the pointers were read.
        if (rows->isEmpty()) {
            session.rollback();
            return {Committed::Moved};
        }
        staged.reader = rows->first().first().toLongLong();
    } else {
        const CollectState::Reader& before = commit.before;
        if (!session.run(SqlTables::movePointer,
                         {after.taken, after.digest, after.identification, after.identifiers,
                          commit.reader, before.taken, before.digest}))
            return failed();
        if (session.changed() != 1) {
            session.rollback();
            return {Committed::Moved};
        }
        staged.reader = commit.reader;
    }
    const Run& run = commit.run;
    const std::optional<QList<QVariantList>> runRows =
        session.rows(SqlTables::newRun, {run.host, run.port, run.started, run.ended, run.status,
                                         run.newRecords, commit.key});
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
        query.addBindValue(staged.reader);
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

std::optional<SqlEngine::Held> SqliteEngine::held(SqlSession& session, const Staged& staged) const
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
    if (!pointer->isEmpty()) {
        held.taken = pointer->first().at(0).toLongLong();
        held.pointerDigest = pointer->first().at(1).toByteArray();
    }
    return held;
}

bool SqliteEngine::busy(const SqlSession& session) const
{
    // SQLite's "busy" and "locked", whatever the detail its extended codes add.
    bool numeric = false;
    const int code = session.error().nativeErrorCode().toInt(&numeric) & 0xff;
    return numeric && (code == sqliteBusy || code == sqliteLocked);
}
