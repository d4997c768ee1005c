/*
 * Gives the column type SQLite is told for each kind, and checks a type found in a file against
 * it.
 */
#include "sqlite_dialect.h"

QString SqliteDialect::word(SqlTables::Type type) const
{
    switch (type) {
    case SqlTables::Type::Id:
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case SqlTables::Type::Number:
        return QStringLiteral("bigint");
    case SqlTables::Type::Version:
        return QStringLiteral("integer");
    case SqlTables::Type::Bytes:
        return QStringLiteral("BLOB");
    case SqlTables::Type::Text:
        return QStringLiteral("text");
    case SqlTables::Type::Time:
        return QStringLiteral("TEXT");
    }
    return {};
}

bool SqliteDialect::isType(SqlTables::Type type, const QString& found) const
{
    // Only the first word counts, in any case: "INTEGER PRIMARY KEY AUTOINCREMENT" is cut to
    // "INTEGER", which matches a found "integer".
    return word(type).section(QLatin1Char(' '), 0, 0).compare(found, Qt::CaseInsensitive) == 0;
}
