#pragma once

#include "collect_address.h"
#include "sql_engine.h"

// A PostgreSQL server, as a fleet's admins run it: roles that hold only their grants, tables
// found through the role's search path, made by a role that may. Commits run side by side:
// each locks only its own reader's row, whose pointer it moves only from where it was read.
class PostgresEngine : public SqlEngine
{
public:
    explicit PostgresEngine(const CollectAddress::Server& server) : server_(server) {}

    QString driver() const override { return QStringLiteral("QPSQL"); }
    QString package() const override { return QStringLiteral("libqt6sql6-psql"); }
    QString refusal(Use) const override { return {}; }
    void apply(QSqlDatabase& db, Use use) const override;
    QString connectionFailure(const QString& reason) const override;
    bool beginSession(SqlSession& session, Use use) const override;
    QString word(SqlTables::Type type) const override;
    bool isType(SqlTables::Type type, const QString& found) const override;
    std::optional<Found> find(SqlSession& session) const override;
    std::optional<QString> missingRights(SqlSession& session, Use use) const override;
    bool beginMaking(SqlSession& session) const override;
    bool beginWriting(SqlSession& session) const override;
    bool prepareCommit(SqlSession& session) const override;
    Committed commit(SqlSession& session, const Commit& commit, qint64* reader) const override;
    bool valuesInText() const override { return true; }
    bool busy(const SqlSession&) const override { return false; }

private:
    std::optional<QString> elsewhere(SqlSession& session) const;

    CollectAddress::Server server_;
};
