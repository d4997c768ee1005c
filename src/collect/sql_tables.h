#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// The tables collects keep in a database, described once: the statements that make them and
// the check that tables found in a database are these come from this description.
namespace SqlTables
{

// A column's kind; each engine has its word for each.
enum class Type {
    Id,      // the row's own number, given by the database
    Number,  // a count, a place or another row's id
    Version, // the tables' version
    Bytes,   // bytes as the reader sent them
    Text,
    Time, // a point in time
};

struct Column {
    QString name;
    Type type;
    QString references; // the table whose id it holds, or empty
    QString byDefault;  // its value where a statement names none (SQL), or empty
};

struct Table {
    QString name;
    QList<Column> columns;
};

// The version of the tables this zr-reader makes and knows. Version 1's had no commit keys:
// records reads them as they are, and a collect upgrades them where its role may.
constexpr int version = 2;
constexpr int firstVersion = 1;

// zr_schema (the version), zr_readers (each reader's pointer), zr_runs (each collect, with the
// key its commit carries, so that a commit whose answer was lost is known by it),
// zr_records (each record with its reader, place, day, time, host, port and run), in the order
// they are made.
const QList<Table>& tables();

// The table that holds the version: the mark of tables zr-reader made.
inline const QString versionTable = QStringLiteral("zr_schema");

// Every statement that makes the tables, their index and the version row, with `word` giving
// the engine's word for each kind of column.
QStringList creation(const std::function<QString(Type)>& word);

// The statements that bring version 1's tables to this version, in one transaction.
QStringList upgrade();

// The statements every engine writes alike, values as ?: a new reader's pointer and its row,
// made only while the newest reader's row is the one that was read (another collect meeting
// the same new reader makes it once, and this one then continues it); a pointer moved only
// from where it was read; a run and its row.
inline const QString newReader =
    QStringLiteral("INSERT INTO zr_readers (taken, digest, identification, identifiers) SELECT "
                   "?, ?, ?, ? WHERE (SELECT COALESCE(MAX(id), 0) FROM zr_readers) = ? "
                   "RETURNING id");
inline const QString movePointer =
    QStringLiteral("UPDATE zr_readers SET taken = ?, digest = ?, identification = ?, "
                   "identifiers = ? WHERE id = ? AND taken = ? AND digest = ? AND retired = 0");
// After a clear: the reader's row retired, moved from where the commit left it, so that a new
// row starts its records over.
inline const QString retireReader =
    QStringLiteral("UPDATE zr_readers SET retired = 1 WHERE id = ? AND taken = ? AND digest = ? "
                   "AND retired = 0");
inline const QString clearedReader =
    QStringLiteral("INSERT INTO zr_readers (taken, digest, identification, identifiers) VALUES "
                   "(0, ?, ?, ?)");
inline const QString runColumns =
    QStringLiteral("zr_runs (host, port, started, ended, status, new_records, commit_key)");
inline const QString newRun = QStringLiteral("INSERT INTO ") + runColumns +
                              QStringLiteral(" VALUES (?, ?, ?, ?, ?, ?, ?) "
                                             "RETURNING id");
inline const QString recordColumns =
    QStringLiteral("zr_records (reader, position, record, day, taken_at, host, port, run)");
// A commit's run, found by its key: whether a commit whose answer was lost landed.
inline const QString runByKey = QStringLiteral("SELECT id, new_records FROM zr_runs WHERE "
                                               "commit_key = ?");

// A column of a table as a database has it: its name and its type as the catalog writes it.
using FoundColumn = QPair<QString, QString>;

// How the columns found differ from the table's, in words ("no column digest; taken is text,
// not bigint"); empty when they are the same set. `same` says whether a type found is a kind.
QString differences(const Table& table, const QList<FoundColumn>& found,
                    const std::function<bool(Type, const QString&)>& same,
                    const std::function<QString(Type)>& word);

} // namespace SqlTables
