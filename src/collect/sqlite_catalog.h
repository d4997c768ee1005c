#pragma once

#include "sql_catalog.h"

// A SQLite file's tables, found in one look at its schema; any user who may write the file may
// do all a collect needs.
class SqliteCatalog : public SqlCatalog
{
public:
    explicit SqliteCatalog(const QString& path) : path_(path) {}

    std::optional<Found> find(SqlSession& session) const override;
    std::optional<QString> missingRights(SqlSession& session, Use use) const override;

private:
    QString path_;
};
