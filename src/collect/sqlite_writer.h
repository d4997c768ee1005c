#pragma once

#include "sql_writer.h"

// Commits into SQLite one at a time (its write lock, from BEGIN IMMEDIATE to the end), a
// prepared row a record.
class SqliteWriter : public SqlWriter
{
public:
    bool beginMaking(SqlSession& session) const override;
    bool prepareCommit(SqlSession&) const override { return true; }
    bool beginWriting(SqlSession& session) const override;
    Staged stage(SqlSession& session, const Commit& commit) const override;
    std::optional<Held> held(SqlSession& session, const Staged& staged) const override;
};
