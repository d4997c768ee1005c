#include "sqlite_catalog.h"

#include "collect_address.h"
#include "system/shown_path.h"

#include <QStringList>

std::optional<SqlCatalog::Found> SqliteCatalog::find(SqlSession& session) const
{
    Found found;
    found.searched = shownPath(CollectAddress::sqliteFile(path_));
    found.createIn = found.searched;
    found.mayCreate = true;
    // One statement, so one view of the file: another collect making the tables at this
    // moment makes all of them or none, and statements a table each could see some of them.
    // The names are zr-reader's own, never the user's.
    QStringList names;
    for (const SqlTables::Table& table : SqlTables::tables())
        names << QLatin1Char('\'') + table.name + QLatin1Char('\'');
    const std::optional<QList<QVariantList>> rows =
        session.rows(QStringLiteral("SELECT m.name, m.type, p.name, p.type FROM sqlite_master AS m "
                                    "LEFT JOIN pragma_table_info(m.name) AS p ON m.type = 'table' "
                                    "WHERE m.name IN (%1) ORDER BY m.name, p.cid")
                         .arg(names.join(QStringLiteral(", "))));
    if (!rows)
        return std::nullopt;
    for (const SqlTables::Table& table : SqlTables::tables()) {
        Found::Table seen;
        seen.place = table.name;
        for (const QVariantList& row : *rows) {
            if (row.at(0).toString() != table.name)
                continue;
            seen.found = true;
            seen.isTable = row.at(1).toString() == QLatin1String("table");
            if (!row.at(2).isNull())
                seen.columns << SqlTables::FoundColumn{row.at(2).toString(), row.at(3).toString()};
        }
        found.tables << seen;
    }
    return found;
}

std::optional<QString> SqliteCatalog::missingRights(SqlSession& session, Use use) const
{
    if (use == Use::Read)
        return QString();
    // The write lock taken and given back: a file or folder this user may not write, found
    // now rather than at the commit.
    if (session.run(QStringLiteral("BEGIN IMMEDIATE")))
        return session.run(QStringLiteral("ROLLBACK")) ? std::optional<QString>(QString())
                                                       : std::nullopt;
    return QStringLiteral("it cannot be written: %1").arg(session.failure());
}
