#pragma once

#include "collect/collect_address.h"
#include "command_line.h"
#include "operations/collect_state.h"
#include "reader_texts.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

// The targets a collect keeps its records in, as the tests name and look into them.

// The kinds of target a table's "kind" column runs through.
inline const char* const targetKinds[] = {"folder", "sqlite", "postgresql"};

// What `records TARGET` prints, run on `line`; the status and what it told when it fails.
inline QByteArray recordsIn(CommandLine& line, const QString& target, const QString& day = {})
{
    QStringList arguments{QStringLiteral("records"), target};
    if (!day.isEmpty())
        arguments << QStringLiteral("--day") << day;
    line.run(arguments);
    if (line.status != ExitStatus::done)
        return "status " + QByteArray::number(line.status) + ": " + line.errors.data();
    return line.out.data();
}

// The rows a query gives in a database target, each value as text; the error when it fails.
inline QList<QStringList> rowsIn(const QString& target, const QString& statement)
{
    const CollectAddress::Address address = CollectAddress::parse(target);
    const QString connection = QStringLiteral("rowsIn");
    QList<QStringList> rows;
    {
        const bool sqlite = address.kind == CollectAddress::Kind::Sqlite;
        QSqlDatabase db = QSqlDatabase::addDatabase(
            sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connection);
        db.setDatabaseName(sqlite ? address.path : address.server.database);
        db.setHostName(address.server.host);
        db.setPort(address.server.port);
        db.setUserName(address.server.user);
        QSqlQuery query(db);
        if (db.open() && query.exec(statement)) {
            while (query.next()) {
                QStringList row;
                for (int column = 0; column < query.record().count(); ++column)
                    row << query.value(column).toString();
                rows << row;
            }
        } else {
            rows << QStringList{query.lastError().text(), db.lastError().text()};
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

// How many records each reader's pointer counts as taken, in the order the readers came.
inline QList<qint64> takenIn(const QString& target)
{
    QList<qint64> taken;
    if (CollectAddress::parse(target).kind == CollectAddress::Kind::Folder) {
        const CollectState::Parsed parsed = CollectState::parse(
            ReaderTexts::contents(QDir(target).filePath(QStringLiteral(".zr-collect-state"))));
        for (const CollectState::Reader& reader :
             parsed.state.value_or(CollectState::State{}).readers)
            taken << reader.taken;
        return taken;
    }
    for (const QStringList& row : rowsIn(
             target, QStringLiteral("SELECT taken FROM zr_readers WHERE retired = 0 ORDER BY id")))
        taken << row.first().toLongLong();
    return taken;
}
