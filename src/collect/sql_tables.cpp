/*
 * Holds the layout of the database's tables as data and derives the rest from it. creation() turns
 * the list into SQL and differences() checks a found table against it, both taking the engine's
 * column words from the caller. upgrade() is written out by hand, so a change to the list must be
 * matched there.
 */
#include "sql_tables.h"

namespace SqlTables
{

namespace
{

const QString keyIndex =
    QStringLiteral("CREATE UNIQUE INDEX zr_runs_by_key ON zr_runs (commit_key)");

} // namespace

// The order matters: creation() makes the tables in it, so zr_readers and zr_runs stand before
// zr_records, which references both. A catalog's Found lists its tables in the same order.
const QList<Table>& tables()
{
    static const QList<Table> all{
        {QStringLiteral("zr_schema"), {{QStringLiteral("version"), Type::Version, {}, {}}}},
        {QStringLiteral("zr_readers"),
         {{QStringLiteral("id"), Type::Id, {}, {}},
          {QStringLiteral("taken"), Type::Number, {}, {}},
          {QStringLiteral("digest"), Type::Bytes, {}, {}},
          {QStringLiteral("identification"), Type::Bytes, {}, {}},
          {QStringLiteral("identifiers"), Type::Bytes, {}, {}},
          // 1 once the reader was cleared: a pointer never moves back, a cleared reader's
          // records start over under a row of its own.
          {QStringLiteral("retired"), Type::Number, {}, QStringLiteral("0")}}},
        {QStringLiteral("zr_runs"),
         {{QStringLiteral("id"), Type::Id, {}, {}},
          {QStringLiteral("host"), Type::Text, {}, {}},
          {QStringLiteral("port"), Type::Text, {}, {}},
          {QStringLiteral("started"), Type::Time, {}, {}},
          {QStringLiteral("ended"), Type::Time, {}, {}},
          {QStringLiteral("status"), Type::Text, {}, {}},
          {QStringLiteral("new_records"), Type::Number, {}, {}},
          {QStringLiteral("commit_key"), Type::Text, {}, {}}}},
        {QStringLiteral("zr_records"),
         {{QStringLiteral("id"), Type::Id, {}, {}},
          {QStringLiteral("reader"), Type::Number, QStringLiteral("zr_readers"), {}},
          {QStringLiteral("position"), Type::Number, {}, {}},
          {QStringLiteral("record"), Type::Bytes, {}, {}},
          {QStringLiteral("day"), Type::Text, {}, {}},
          {QStringLiteral("taken_at"), Type::Time, {}, {}},
          {QStringLiteral("host"), Type::Text, {}, {}},
          {QStringLiteral("port"), Type::Text, {}, {}},
          {QStringLiteral("run"), Type::Number, QStringLiteral("zr_runs"), {}}}},
    };
    return all;
}

QStringList creation(const std::function<QString(Type)>& word)
{
    QStringList statements;
    for (const Table& table : tables()) {
        QStringList columns;
        for (const Column& column : table.columns) {
            QString text = column.name + QLatin1Char(' ') + word(column.type);
            // An id's word must itself carry whatever constraint the column needs.
            if (column.type != Type::Id)
                text += QStringLiteral(" NOT NULL");
            // The default goes in as SQL text, unquoted: retired ends in "NOT NULL DEFAULT 0",
            // which lets an INSERT leave that column out.
            if (!column.byDefault.isEmpty())
                text += QStringLiteral(" DEFAULT ") + column.byDefault;
            if (!column.references.isEmpty())
                text += QStringLiteral(" REFERENCES %1 (id)").arg(column.references);
            columns << text;
        }
        statements << QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, columns.join(", "));
    }
    // records --day reads one day's records in the order taken.
    statements << QStringLiteral("CREATE INDEX zr_records_by_day ON zr_records (day, id)");
    statements << keyIndex;
    // Comes last, so statements run in order and stopped early have written no version row.
    statements << QStringLiteral("INSERT INTO zr_schema (version) VALUES (%1)").arg(version);
    return statements;
}

// The order matters: commit_key is added without NOT NULL because existing rows have no value yet,
// then filled from each run's id (run 7 gets "version 1, run 7"), so the keys differ when the
// unique index is built.
QStringList upgrade()
{
    // The runs of version 1 get keys no collect makes.
    return {QStringLiteral("ALTER TABLE zr_readers ADD COLUMN retired bigint NOT NULL DEFAULT 0"),
            QStringLiteral("ALTER TABLE zr_runs ADD COLUMN commit_key text"),
            QStringLiteral("UPDATE zr_runs SET commit_key = 'version 1, run ' || id"), keyIndex,
            QStringLiteral("UPDATE zr_schema SET version = %1").arg(version)};
}

// Empty when names and types agree; column order, NOT NULL, defaults and references are not
// compared. A zr_schema whose only column is "ver" gives "no column version; columns zr-reader
// does not make: ver".
QString differences(const Table& table, const QList<FoundColumn>& found,
                    const std::function<bool(Type, const QString&)>& same,
                    const std::function<QString(Type)>& word)
{
    QStringList told;
    QStringList unknown;
    for (const FoundColumn& column : found)
        unknown << column.first;
    for (const Column& column : table.columns) {
        const auto at = std::find_if(found.begin(), found.end(),
                                     [&](const FoundColumn& f) { return f.first == column.name; });
        if (at == found.end()) {
            told << QStringLiteral("no column %1").arg(column.name);
            continue;
        }
        // Names left over after the loop are the ones the layout lacks.
        unknown.removeOne(column.name);
        if (!same(column.type, at->second))
            told << QStringLiteral("%1 is %2, not %3")
                        .arg(column.name, at->second, word(column.type).section(' ', 0, 0));
    }
    if (!unknown.isEmpty())
        told << QStringLiteral("columns zr-reader does not make: %1").arg(unknown.join(", "));
    return told.join(QStringLiteral("; "));
}

} // namespace SqlTables
