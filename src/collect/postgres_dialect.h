#pragma once

#include "sql_dialect.h"

// PostgreSQL's words for the kinds of column, as CREATE TABLE takes them and format_type()
// gives them back.
class PostgresDialect : public SqlDialect
{
public:
    QString word(SqlTables::Type type) const override;
    bool isType(SqlTables::Type type, const QString& found) const override;
};
