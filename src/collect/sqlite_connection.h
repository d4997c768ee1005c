#pragma once

#include "sql_connection.h"

// A SQLite file on this PC through Qt's QSQLITE driver: no server, no roles. Collects into one
// file wait for each other's commit (its write lock); a commit is on the disk when it returns.
class SqliteConnection : public SqlConnection
{
public:
    explicit SqliteConnection(const QString& path) : path_(path) {}

    QString driver() const override { return QStringLiteral("QSQLITE"); }
    QString package() const override { return QStringLiteral("libqt6sql6-sqlite"); }
    QString refusal(Use use) const override;
    void apply(QSqlDatabase& db, Use use) const override;
    bool valuesInText() const override { return false; }
    bool beginSession(SqlSession& session, Use use) const override;
    bool busy(const SqlSession& session) const override;
    int busyMs() const override { return patienceMs; }
    int statementBoundMs() const override { return patienceMs + 10000; }
    std::function<void()> cutter(const QSqlDatabase& db) const override;

private:
    // How long a collect waits for another's hold on the file.
    static constexpr int patienceMs = 30000;
    // SQLite's primary result codes for another connection holding the file.
    static constexpr int sqliteBusy = 5;
    static constexpr int sqliteLocked = 6;

    QString path_;
};
