#pragma once

#include "collect_address.h"
#include "sql_connection.h"

// A PostgreSQL server reached through Qt's QPSQL driver (libpq): the URI's parameters, and
// bounds where the URI names none.
class PostgresConnection : public SqlConnection
{
public:
    explicit PostgresConnection(const CollectAddress::Server& server) : server_(server) {}

    QString driver() const override { return QStringLiteral("QPSQL"); }
    QString package() const override { return QStringLiteral("libqt6sql6-psql"); }
    QString refusal(Use) const override { return {}; }
    void apply(QSqlDatabase& db, Use use) const override;
    bool valuesInText() const override { return true; }
    bool beginSession(SqlSession& session, Use use) const override;
    bool busy(const SqlSession&) const override { return false; }
    int busyMs() const override { return 0; }
    int statementBoundMs() const override { return answerBoundMs; }
    std::function<void()> cutter(const QSqlDatabase& db) const override;
    QString explained(const SqlSession& session) const override;
    QString connectionFailure(const QString& reason) const override;

    // Unless the role or the URI sets its own: how long a statement waits for a lock, and how
    // long the server lets one run; this side gives the server's answer a little longer.
    static constexpr int lockTimeoutS = 10;
    static constexpr int statementTimeoutS = 30;
    static constexpr int answerBoundMs = (statementTimeoutS + 10) * 1000;
    // How long the server's TCP may leave what was sent unacknowledged (a server gone, a
    // network that drops packets) before the connection counts as lost.
    static constexpr int tcpUserTimeoutMs = 30000;

private:
    CollectAddress::Server server_;
};
