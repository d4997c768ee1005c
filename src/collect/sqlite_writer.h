#pragma once

#include "sql_writer.h"

// Commits into SQLite one at a time (its write lock, from BEGIN IMMEDIATE to the end), a
// prepared row a record.
class SqliteWriter : public SqlWriter
{
public:
    // `path` as the address gives it; `boundMs`: how long a turn is waited for.
    SqliteWriter(const QString& path, int boundMs) : path_(path), boundMs_(boundMs) {}

    bool awaitTurn(SqlSession& session, std::unique_ptr<WriteTurn>* turn) const override;
    bool beginMaking(SqlSession& session) const override;
    bool prepareCommit(SqlSession&) const override { return true; }
    bool beginWriting(SqlSession& session) const override;
    Staged stage(SqlSession& session, const Commit& commit) const override;
    std::optional<Held> held(SqlSession& session, const Staged& staged) const override;

private:
    QString path_;
    int boundMs_;
};
