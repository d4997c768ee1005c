#include "sqlite_connection.h"

#include "collect_address.h"
#include "loaded_symbol.h"
#include "system/shown_path.h"
#include "system/untrusted_file.h"
#include "wait_bound.h"

#include <QFileInfo>
#include <QThread>

QString SqliteConnection::refusal(Use use) const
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

void SqliteConnection::apply(QSqlDatabase& db, Use use) const
{
    db.setDatabaseName(path_);
    // Another collect's commit lasts milliseconds: wait for it rather than fail. A reader of
    // records makes no file where there was none. A "file:" URI is read as SQLite reads one.
    db.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI").arg(patienceMs) +
        (use == Use::Read ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
}

namespace
{

constexpr int busyStepMs = 5;

// Another program than a collect holding the file (collects wait for their turn before they
// write): looked at again every few milliseconds, for as long as the collect's patience lasts
// and no stop was asked for.
extern "C" int busyUntilStopped(void* patienceMs, int tries)
{
    if (stopSignalled() || tries * busyStepMs >= *static_cast<const int*>(patienceMs))
        return 0;
    QThread::msleep(busyStepMs);
    return 1;
}

void waitWhileBusy(const QSqlDatabase& db, const int* patienceMs)
{
    using BusyHandler = int (*)(void*, int (*)(void*, int), void*);
    const auto setHandler =
        reinterpret_cast<BusyHandler>(loadedSymbol("libsqlite3.so.0", "sqlite3_busy_handler"));
    if (void* connection = driverHandle(db, {"sqlite3*"}); setHandler && connection)
        setHandler(connection, busyUntilStopped, const_cast<int*>(patienceMs));
}

} // namespace

bool SqliteConnection::beginSession(SqlSession& session, Use use) const
{
    // Where the handler cannot be set, SQLite's own (QSQLITE_BUSY_TIMEOUT) waits as long.
    waitWhileBusy(session.database(), &patienceMs);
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

bool SqliteConnection::busy(const SqlSession& session) const
{
    // SQLite's "busy" and "locked", whatever the detail its extended codes add.
    bool numeric = false;
    const int code = session.error().nativeErrorCode().toInt(&numeric) & 0xff;
    return numeric && (code == sqliteBusy || code == sqliteLocked);
}

std::function<void()> SqliteConnection::cutter(const QSqlDatabase& db) const
{
    // sqlite3_interrupt may be called from any thread: the statement under way returns.
    using Interrupt = void (*)(void*);
    const auto interrupt =
        reinterpret_cast<Interrupt>(loadedSymbol("libsqlite3.so.0", "sqlite3_interrupt"));
    void* connection = driverHandle(db, {"sqlite3*"});
    if (!interrupt || !connection)
        return {};
    return [interrupt, connection] { interrupt(connection); };
}
