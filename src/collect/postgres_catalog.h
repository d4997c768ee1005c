#pragma once

#include "sql_catalog.h"

// A PostgreSQL database as a fleet's admins run it: roles that hold only their grants, tables
// found through the role's search path, made by a role that may.
class PostgresCatalog : public SqlCatalog
{
public:
    std::optional<Found> find(SqlSession& session) const override;
    std::optional<QString> missingRights(SqlSession& session, Use use) const override;

private:
    std::optional<QString> elsewhere(SqlSession& session) const;
};
