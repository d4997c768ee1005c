#pragma once

#include "sql_writer.h"

// Commits into PostgreSQL side by side: each locks only its own reader's row, whose pointer it
// moves only from where it was read, in few round trips.
class PostgresWriter : public SqlWriter
{
public:
    bool beginMaking(SqlSession& session) const override;
    bool prepareCommit(SqlSession& session) const override;
    bool beginWriting(SqlSession& session) const override;
    Staged stage(SqlSession& session, const Commit& commit) const override;
    std::optional<Held> held(SqlSession& session, const Staged& staged) const override;

private:
    // What the database holds of a run (its row twice) and of a reader's row, in one row.
    static const QString heldQuery;
};
