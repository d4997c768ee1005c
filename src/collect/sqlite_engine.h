#pragma once

#include "sql_engine.h"

// A SQLite file on this PC: no server, no roles. Collects into it wait for each other's commit
// (its write lock); a commit is on the disk when it returns.
class SqliteEngine : public SqlEngine
{
public:
    explicit SqliteEngine(const QString& path) : path_(path) {}

    QString driver() const override { return QStringLiteral("QSQLITE"); }
    QString package() const override { return QStringLiteral("libqt6sql6-sqlite"); }
    QString refusal(Use use) const override;
    void apply(QSqlDatabase& db, Use use) const override;
    bool beginSession(SqlSession& session, Use use) const override;
    QString word(SqlTables::Type type) const override;
    bool isType(SqlTables::Type type, const QString& found) const override;
    std::optional<Found> find(SqlSession& session) const override;
    std::optional<QString> missingRights(SqlSession& session, Use use) const override;
    bool beginMaking(SqlSession& session) const override;
    bool beginWriting(SqlSession& session) const override;
    bool prepareCommit(SqlSession&) const override { return true; }
    Staged stage(SqlSession& session, const Commit& commit) const override;
    std::optional<Held> held(SqlSession& session, const Staged& staged) const override;
    bool valuesInText() const override { return false; }
    bool busy(const SqlSession& session) const override;

    // How long a collect waits for another's hold on the file.
    static constexpr int busyMs = 30000;

private:
    // SQLite's primary result codes for another connection holding the file.
    static constexpr int sqliteBusy = 5;
    static constexpr int sqliteLocked = 6;

    QString path_;
};
