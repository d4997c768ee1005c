#include "sql_session.h"

#include "sql_engine.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace
{

int sessions = 0;

// The driver's words for what failed, on one line: the server's own message first.
QString reasonIn(const QSqlError& error)
{
    const QString server = error.databaseText().simplified();
    return server.isEmpty() ? error.driverText().simplified() : server;
}

// Runs the statement, its values bound to it. One without values goes as it is: a server
// prepares it in the same round trip.
bool prepared(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (values.isEmpty())
        return query.exec(statement);
    if (!query.prepare(statement))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

SqlSession::SqlSession() : connection_(QStringLiteral("zr-collect-%1").arg(++sessions)) {}

SqlSession::~SqlSession()
{
    close();
}

QSqlDatabase SqlSession::database() const
{
    return QSqlDatabase::database(connection_, false);
}

bool SqlSession::open(const SqlEngine& engine, Use use)
{
    close();
    const QString driver = engine.driver();
    if (!QSqlDatabase::isDriverAvailable(driver))
        return fail(QStringLiteral("Qt's SQL driver %1 is not installed (Debian: %2)")
                        .arg(driver, engine.package()));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_);
    engine.apply(db, use);
    if (!db.open())
        return fail(db.lastError());
    return engine.beginSession(*this, use);
}

void SqlSession::close()
{
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool SqlSession::fail(const QString& reason)
{
    failure_ = reason;
    error_ = QSqlError();
    return false;
}

bool SqlSession::fail(const QSqlError& error)
{
    fail(reasonIn(error));
    error_ = error;
    return false;
}

bool SqlSession::run(const QString& statement, const QVariantList& values)
{
    QSqlQuery query(database());
    if (!prepared(query, statement, values))
        return fail(query.lastError());
    changed_ = query.numRowsAffected();
    return true;
}

std::optional<QList<QVariantList>> SqlSession::rows(const QString& statement,
                                                    const QVariantList& values)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!prepared(query, statement, values)) {
        fail(query.lastError());
        return std::nullopt;
    }
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        for (int column = 0; column < query.record().count(); ++column)
            row << query.value(column);
        rows << row;
    }
    // A read cut short (a lost connection, a damaged file) is a failure, not fewer rows.
    if (query.lastError().isValid()) {
        fail(query.lastError());
        return std::nullopt;
    }
    return rows;
}

bool SqlSession::exec(QSqlQuery& query)
{
    if (!query.exec())
        return fail(query.lastError());
    changed_ = query.numRowsAffected();
    return true;
}

bool SqlSession::rollback()
{
    const QSqlDatabase db = database();
    if (db.isOpen())
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return false;
}
