#pragma once

#include "collect/collect_address.h"
#include "command_line.h"
#include "operations/collect_state.h"
#include "reader_texts.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>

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

// How many records each reader's pointer counts as taken, in the order the readers came.
inline QList<qint64> takenIn(const QString& target)
{
    const CollectAddress::Address address = CollectAddress::parse(target);
    QList<qint64> taken;
    if (address.kind == CollectAddress::Kind::Folder) {
        const CollectState::Parsed parsed = CollectState::parse(
            ReaderTexts::contents(QDir(target).filePath(QStringLiteral(".zr-collect-state"))));
        for (const CollectState::Reader& reader :
             parsed.state.value_or(CollectState::State{}).readers)
            taken << reader.taken;
        return taken;
    }
    const QString connection = QStringLiteral("takenIn");
    {
        const bool sqlite = address.kind == CollectAddress::Kind::Sqlite;
        QSqlDatabase db = QSqlDatabase::addDatabase(
            sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connection);
        db.setDatabaseName(sqlite ? address.path : address.server.database);
        db.setHostName(address.server.host);
        db.setUserName(address.server.user);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT taken FROM zr_readers ORDER BY id"))) {
            while (query.next())
                taken << query.value(0).toLongLong();
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return taken;
}
