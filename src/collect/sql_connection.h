#pragma once

#include "sql_session.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

// How one engine is reached: its Qt driver, the connection's parameters, the session set up
// once it opened, and whether a failure was another writer holding the database.
class SqlConnection
{
public:
    using Use = SqlSession::Use;

    virtual ~SqlConnection() = default;

    virtual QString driver() const = 0;
    // Debian's package that holds the driver.
    virtual QString package() const = 0;
    // Why the target cannot be opened for `use`, found before the driver touches it; empty
    // when nothing is against it.
    virtual QString refusal(Use use) const = 0;
    // The connection's parameters, before it opens.
    virtual void apply(QSqlDatabase& db, Use use) const = 0;
    // Whether values go in a statement's text, as the driver's own literals, rather than bound
    // to a statement prepared on the server: one round trip instead of three where the driver
    // would format them into the text all the same.
    virtual bool valuesInText() const = 0;
    // Right after the connection opened: the session as a collect or a reader needs it.
    virtual bool beginSession(SqlSession& session, Use use) const = 0;
    // How long one statement may take from this side, and what makes one under way return
    // (a socket shut, a statement interrupted): the bound of every wait on the connection.
    virtual int statementBoundMs() const = 0;
    virtual std::function<void()> cutter(const QSqlDatabase& db) const = 0;
    // The words for a connection that did not open, from the session's: the engine may tell
    // more than the driver does.
    virtual QString connectionFailure(const QString& reason) const { return reason; }
    // The session's failure in words, with what the engine can tell of it (a timeout named).
    virtual QString explained(const SqlSession& session) const { return session.failure(); }
    // The failure was another writer holding the database, which may be tried again.
    virtual bool busy(const SqlSession& session) const = 0;
    // How long an opening refused as busy is tried again.
    virtual int busyMs() const = 0;
};
