#pragma once

#include "operations/collect_state.h"
#include "sql_session.h"
#include "sql_tables.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// What one database engine does in its own way: the connection and the session, where the
// session finds the tables and what it may do with them, how a transaction keeps other writers
// out, and how records are written in few statements.
class SqlEngine
{
public:
    using Use = SqlSession::Use;

    // The tables as the session finds them, in SqlTables::tables()'s order.
    struct Found {
        struct Table {
            bool found = false;
            bool isTable = false; // not a view or a sequence of that name
            QString place;        // as messages name it: "zr.zr_records"
            QList<SqlTables::FoundColumn> columns;
        };
        QList<Table> tables;
        QString searched;  // where the session looks for tables, in words
        QString elsewhere; // when none was found there: where such tables are instead
        bool mayCreate = false;
        QString createIn; // where tables made now would go
    };

    // One collect's row of zr_runs.
    struct Run {
        QString host;
        QString port;
        QDateTime started;
        QDateTime ended;
        QString status;
        qint64 newRecords = 0;
    };

    // One commit: the reader's pointer moved from where it was read (or a new reader's), the
    // run, and the new records with what goes beside each.
    struct Commit {
        qint64 reader = -1; // the reader's row, or -1 for a new reader
        CollectState::Reader before;
        CollectState::Reader after;
        Run run;
        const QList<QByteArray>* records = nullptr;
        qint64 firstPosition = 0; // the first record's place in the reader, counted from 1
        QString day;
    };
    // Moved: another collect moved the pointer since it was read; nothing was committed.
    enum class Committed { Done, Moved, Failed };

    virtual ~SqlEngine() = default;

    virtual QString driver() const = 0;
    // Debian's package that holds the driver.
    virtual QString package() const = 0;
    // Why the target cannot be opened for `use`, found before the driver touches it; empty
    // when nothing is against it.
    virtual QString refusal(Use use) const = 0;
    // The connection's parameters, before it opens.
    virtual void apply(QSqlDatabase& db, Use use) const = 0;
    // The words for a connection that did not open, from the driver's: the engine may tell
    // more than the driver does.
    virtual QString connectionFailure(const QString& reason) const { return reason; }
    // Right after the connection opened: the session as a collect or a reader needs it.
    virtual bool beginSession(SqlSession& session, Use use) const = 0;

    // The engine's word for a kind of column, and whether a type its catalog gives is one.
    virtual QString word(SqlTables::Type type) const = 0;
    virtual bool isType(SqlTables::Type type, const QString& found) const = 0;

    virtual std::optional<Found> find(SqlSession& session) const = 0;
    // What the session may not do that `use` needs, in words ("the role pc01 may not INSERT
    // into zr.zr_records"); empty when it may do all. Nothing when the question failed.
    virtual std::optional<QString> missingRights(SqlSession& session, Use use) const = 0;

    // Begins a transaction that makes tables, one maker at a time.
    virtual bool beginMaking(SqlSession& session) const = 0;
    // Readies the session for the commit to come, before the upload, so that the commit itself
    // is quick.
    virtual bool prepareCommit(SqlSession& session) const = 0;
    // Begins a transaction that writes.
    virtual bool beginWriting(SqlSession& session) const = 0;
    // The commit in one transaction, the pointer moved only from where it was read; `reader`
    // gets the reader's row.
    virtual Committed commit(SqlSession& session, const Commit& commit, qint64* reader) const = 0;
    // Whether values go in a statement's text, as the driver's own literals, rather than bound
    // to a statement prepared on the server: one round trip instead of three where the driver
    // would format them into the text all the same.
    virtual bool valuesInText() const = 0;
    // The failure was another writer holding the database, which may be tried again.
    virtual bool busy(const SqlSession& session) const = 0;
};
