#include "postgres_catalog.h"

#include <QStringList>
#include <algorithm>

namespace
{

// zr-reader's tables as an array of names, in SqlTables::tables()'s order: the statements
// below look each one up through the session's search path.
QString tableNames()
{
    QStringList names;
    for (const SqlTables::Table& table : SqlTables::tables())
        names << QLatin1Char('\'') + table.name + QLatin1Char('\'');
    return QStringLiteral("ARRAY[%1]").arg(names.join(QStringLiteral(", ")));
}

} // namespace

std::optional<SqlCatalog::Found> PostgresCatalog::find(SqlSession& session) const
{
    // Each table as the session's search path finds it, a row for each of its columns, and
    // where tables made now would go. Catalog functions are named with their schema, so that no
    // schema on the path can stand in for them.
    const std::optional<QList<QVariantList>> rows = session.rows(
        QStringLiteral(
            "SELECT r.i, c.relkind, n.nspname || '.' || c.relname, a.attname, "
            "pg_catalog.format_type(a.atttypid, a.atttypmod), "
            "pg_catalog.array_to_string(pg_catalog.current_schemas(false), ', '), "
            "pg_catalog.current_schema(), "
            "COALESCE(pg_catalog.has_schema_privilege(pg_catalog.current_schema(), 'CREATE'), "
            "false) "
            "FROM pg_catalog.unnest(%1) WITH ORDINALITY AS r(name, i) "
            "LEFT JOIN pg_catalog.pg_class c ON c.oid = pg_catalog.to_regclass(r.name) "
            "LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
            "AND NOT a.attisdropped ORDER BY r.i, a.attnum")
            .arg(tableNames()));
    if (!rows || rows->isEmpty())
        return std::nullopt;
    Found found;
    found.tables.resize(SqlTables::tables().size());
    for (const QVariantList& row : *rows) {
        Found::Table& table = found.tables[row.at(0).toInt() - 1];
        table.found = !row.at(1).isNull();
        table.isTable = row.at(1).toString() == QLatin1String("r") ||
                        row.at(1).toString() == QLatin1String("p");
        table.place = row.at(2).toString();
        if (!row.at(3).isNull())
            table.columns << SqlTables::FoundColumn{row.at(3).toString(), row.at(4).toString()};
    }
    const QVariantList& first = rows->first();
    found.searched =
        first.at(5).toString().isEmpty()
            ? QStringLiteral("no schema (its search path names none that exists)")
            : QStringLiteral("the schemas of its search path (%1)").arg(first.at(5).toString());
    found.createIn = first.at(6).toString();
    found.mayCreate = first.at(7).toBool();
    if (std::none_of(found.tables.begin(), found.tables.end(),
                     [](const Found::Table& table) { return table.found; })) {
        const std::optional<QString> other = elsewhere(session);
        if (!other)
            return std::nullopt;
        found.elsewhere = *other;
    }
    return found;
}

std::optional<QString> PostgresCatalog::elsewhere(SqlSession& session) const
{
    const std::optional<QList<QVariantList>> rows = session.rows(QStringLiteral(
        "SELECT n.nspname, pg_catalog.has_schema_privilege(n.oid, 'USAGE') "
        "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE c.relname = 'zr_schema' AND c.relkind IN ('r', 'p') ORDER BY 1"));
    if (!rows)
        return std::nullopt;
    QStringList places;
    for (const QVariantList& row : *rows)
        places << (row.at(1).toBool()
                       ? QStringLiteral("the schema %1, which is not in the role's search path")
                       : QStringLiteral("the schema %1, which the role may not use (USAGE)"))
                      .arg(row.at(0).toString());
    if (places.isEmpty())
        return QString();
    return QStringLiteral("zr-reader's tables are in %1").arg(places.join(QStringLiteral("; ")));
}

std::optional<QString> PostgresCatalog::missingRights(SqlSession& session, Use use) const
{
    const std::optional<QList<QVariantList>> rows = session.rows(
        QStringLiteral(
            "SELECT r.i, n.nspname || '.' || c.relname, "
            "pg_catalog.has_table_privilege(c.oid, 'SELECT'), "
            "pg_catalog.has_any_column_privilege(c.oid, 'INSERT'), "
            "pg_catalog.has_any_column_privilege(c.oid, 'UPDATE'), "
            "(SELECT pg_catalog.string_agg(sn.nspname || '.' || s.relname, ', ' ORDER BY "
            "s.relname) FROM pg_catalog.pg_depend d "
            "JOIN pg_catalog.pg_class s ON s.oid = d.objid AND s.relkind = 'S' "
            "JOIN pg_catalog.pg_namespace sn ON sn.oid = s.relnamespace "
            "WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass "
            "AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass "
            "AND d.refobjid = c.oid AND d.deptype IN ('a', 'i') "
            // Only a sequence may be asked about, whichever filter the planner runs first.
            "AND CASE WHEN s.relkind = 'S' "
            "THEN NOT pg_catalog.has_sequence_privilege(s.oid, 'USAGE') END), "
            "current_user "
            "FROM pg_catalog.unnest(%1) WITH ORDINALITY AS r(name, i) "
            "JOIN pg_catalog.pg_class c ON c.oid = pg_catalog.to_regclass(r.name) "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace ORDER BY r.i")
            .arg(tableNames()));
    if (!rows)
        return std::nullopt;
    // What each table needs, in SqlTables::tables()'s order: the version read; the pointers
    // read, added and moved; a run added and found by its key; records added and read back
    // before the commit. Each row takes its number from its table's sequence. Nothing else:
    // setup.sql grants no UPDATE of runs or records, and INSERT and UPDATE of a reader's
    // pointer columns alone.
    struct Need {
        bool select, insert, update, sequence;
    };
    const Need collect[] = {{true, false, false, false},
                            {true, true, true, true},
                            {true, true, false, true},
                            {true, true, false, true}};
    const Need read[] = {{true, false, false, false},
                         {false, false, false, false},
                         {false, false, false, false},
                         {true, false, false, false}};
    QStringList lacking;
    QString role;
    for (const QVariantList& row : *rows) {
        const Need& need = (use == Use::Collect ? collect : read)[row.at(0).toInt() - 1];
        const QString table = row.at(1).toString();
        role = row.at(6).toString();
        if (need.select && !row.at(2).toBool())
            lacking << QStringLiteral("SELECT on ") + table;
        if (need.insert && !row.at(3).toBool())
            lacking << QStringLiteral("INSERT on ") + table;
        if (need.update && !row.at(4).toBool())
            lacking << QStringLiteral("UPDATE on ") + table;
        if (need.sequence && !row.at(5).isNull())
            lacking << QStringLiteral("USAGE on ") + row.at(5).toString();
    }
    if (lacking.isEmpty())
        return QString();
    return QStringLiteral("the role %1 lacks %2: %3")
        .arg(role, lacking.join(QStringLiteral(", ")),
             use == Use::Collect ? QStringLiteral("a collector needs SELECT and INSERT on "
                                                  "zr-reader's tables, UPDATE of zr_readers "
                                                  "and USAGE on their sequences")
                                 : QStringLiteral("a reader of records needs SELECT on "
                                                  "zr-reader's tables"));
}
