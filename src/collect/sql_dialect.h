#pragma once

#include "sql_tables.h"

#include <QString>

// One engine's words for the kinds of column, and how its catalog writes them.
class SqlDialect
{
public:
    virtual ~SqlDialect() = default;

    virtual QString word(SqlTables::Type type) const = 0;
    virtual bool isType(SqlTables::Type type, const QString& found) const = 0;
};
