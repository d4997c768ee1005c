#pragma once

#include "sql_dialect.h"

// SQLite's words for the kinds of column; its catalog gives back the words it was given.
class SqliteDialect : public SqlDialect
{
public:
    QString word(SqlTables::Type type) const override;
    bool isType(SqlTables::Type type, const QString& found) const override;
};
