/*
 * Maps each kind of column to the type that creates it, and checks a type read back from the
 * catalog against the same kind. The two switches change together, or a column made with word()
 * would fail isType().
 */
#include "postgres_dialect.h"

QString PostgresDialect::word(SqlTables::Type type) const
{
    switch (type) {
    case SqlTables::Type::Id:
        return QStringLiteral("bigserial PRIMARY KEY");
    case SqlTables::Type::Number:
        return QStringLiteral("bigint");
    case SqlTables::Type::Version:
        return QStringLiteral("integer");
    case SqlTables::Type::Bytes:
        return QStringLiteral("bytea");
    case SqlTables::Type::Text:
        return QStringLiteral("text");
    case SqlTables::Type::Time:
        return QStringLiteral("timestamptz");
    }
    // Reached only by a value outside the cases; with no default label, compilers can warn of a
    // kind left out.
    return {};
}

bool PostgresDialect::isType(SqlTables::Type type, const QString& found) const
{
    // As format_type() writes them.
    switch (type) {
    // bigserial is shorthand for a bigint filled from a sequence, so an Id column reads back as
    // plain bigint; its key and sequence go unchecked here.
    case SqlTables::Type::Id:
    case SqlTables::Type::Number:
        return found == QLatin1String("bigint");
    case SqlTables::Type::Version:
        return found == QLatin1String("integer");
    case SqlTables::Type::Bytes:
        return found == QLatin1String("bytea");
    case SqlTables::Type::Text:
        return found == QLatin1String("text");
    case SqlTables::Type::Time:
        return found == QLatin1String("timestamp with time zone");
    }
    return false;
}
