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

private:
    CollectAddress::Server server_;
};
