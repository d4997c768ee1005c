#include "sql_session.h"

#include "sql_engine.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

namespace
{

// Connections are named apart, also when targets are made in several threads.
std::atomic<int> sessions{0};

// The driver's words for what failed, on one line: the server's own message first.
QString reasonIn(const QSqlError& error)
{
    const QString server = error.databaseText().simplified();
    return server.isEmpty() ? error.driverText().simplified() : server;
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
    valuesInText_ = engine.valuesInText();
    if (!db.open()) {
        fail(db.lastError());
        failure_ = engine.connectionFailure(failure_);
        return false;
    }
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
    return rows(statement, values).has_value();
}

std::optional<QList<QVariantList>> SqlSession::rows(const QString& statement,
                                                    const QVariantList& values)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!exec(query, statement, values)) {
        fail(query.lastError());
        return std::nullopt;
    }
    changed_ = query.numRowsAffected();
    // A text of several statements gives a result for each, and the driver tells only the
    // first one's failure at once: every result is read, the rows kept are the last ones
    // given, and a failure of any statement (a COMMIT among them) is seen after the last.
    QList<QVariantList> rows;
    do {
        if (!query.isSelect())
            continue;
        rows.clear();
        while (query.next()) {
            QVariantList row;
            for (int column = 0; column < query.record().count(); ++column)
                row << query.value(column);
            rows << row;
        }
    } while (query.nextResult());
    // A read cut short (a lost connection, a damaged file) is a failure, not fewer rows.
    if (query.lastError().isValid()) {
        fail(query.lastError());
        return std::nullopt;
    }
    return rows;
}

bool SqlSession::exec(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (values.isEmpty())
        return query.exec(statement);
    if (valuesInText_) {
        // Each ? of the statement (zr-reader's own text, with no ? of its own) becomes its
        // value as the driver writes a literal, escaped for this connection.
        const QSqlDriver* driver = database().driver();
        QString text;
        qsizetype next = 0;
        for (const QChar character : statement) {
            if (character != QLatin1Char('?') || next == values.size()) {
                text += character;
                continue;
            }
            const QVariant& value = values.at(next++);
            QSqlField field(QString(), value.metaType());
            field.setValue(value);
            text += driver->formatValue(field);
        }
        return query.exec(text);
    }
    if (!query.prepare(statement))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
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
