#include "sql_session.h"

#include "system/shown_path.h"
#include "system/standard_error_kept.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

namespace
{

// Connections are named apart, also when targets are made in several threads.
std::atomic<int> sessions{0};

// What failed, in the words of whoever said it, marked as theirs: the server's (or its client
// library's) first, else Qt's driver's.
QString reasonIn(const QSqlError& error, const QSqlDatabase& db)
{
    const QString server = error.databaseText().simplified();
    if (server.isEmpty())
        return theirWords(QStringLiteral("Qt's driver"), error.driverText());
    const QSqlDriver* driver = db.driver();
    const QSqlDriver::DbmsType type = driver ? driver->dbmsType() : QSqlDriver::UnknownDbms;
    return theirWords(type == QSqlDriver::PostgreSQL ? QStringLiteral("PostgreSQL")
                      : type == QSqlDriver::SQLite   ? QStringLiteral("SQLite")
                                                     : QStringLiteral("the database"),
                      server);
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

bool SqlSession::open(const QString& driver, const QString& package,
                      const std::function<void(QSqlDatabase&)>& configure, bool valuesInText)
{
    close();
    if (stopped_ || stopSignalled()) {
        stopped_ = true;
        return fail(QStringLiteral("stopped by SIGTERM or SIGINT before the database was reached"));
    }
    if (!QSqlDatabase::isDriverAvailable(driver))
        return fail(QStringLiteral("Qt's SQL driver %1 is not installed (Debian: %2)")
                        .arg(driver, package));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_);
    configure(db);
    valuesInText_ = valuesInText;
    // libpq writes some warnings straight to standard error (a password file that others may
    // read, which it then leaves unread): they follow a failure of ours, marked as its words.
    StandardErrorKept written;
    const bool opened = db.open();
    const QByteArray told = written.end();
    if (opened)
        return true;
    fail(db.lastError());
    if (!told.trimmed().isEmpty())
        failure_ += QStringLiteral("; ") +
                    theirWords(QStringLiteral("libpq"), QString::fromLocal8Bit(told));
    return false;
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
    fail(reasonIn(error, database()));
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
    WaitWatch watch(boundMs_, cut_);
    std::optional<QList<QVariantList>> found = rowsOf(statement, values);
    return notCut(watch) ? found : std::nullopt;
}

void SqlSession::bound(int ms, std::function<void()> cut)
{
    boundMs_ = ms;
    cut_ = std::move(cut);
}

bool SqlSession::notCut(WaitWatch& watch)
{
    switch (watch.end()) {
    case WaitWatch::Cut::No:
        return true;
    case WaitWatch::Cut::Late:
        return fail(QStringLiteral("the database did not answer within %1 s, the collect's "
                                   "bound on one statement")
                        .arg(boundMs_ / 1000));
    case WaitWatch::Cut::Stopped:
        return stop();
    }
    return false;
}

bool SqlSession::stop()
{
    stopped_ = true;
    return fail(QStringLiteral("stopped by SIGTERM or SIGINT while waiting for the database"));
}

std::optional<QList<QVariantList>> SqlSession::rowsOf(const QString& statement,
                                                      const QVariantList& values)
{
    if (stopped_ || !database().isOpen()) {
        fail(stopped_ ? failure_ : QStringLiteral("the connection is closed"));
        return std::nullopt;
    }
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
    return execEach(query, 1, {});
}

bool SqlSession::execEach(QSqlQuery& query, qsizetype count,
                          const std::function<void(QSqlQuery&, qsizetype)>& bind)
{
    // One watch for all of them: a thread a row would cost more than the row.
    WaitWatch watch(boundMs_, cut_);
    bool ran = true;
    for (qsizetype i = 0; i < count && ran; ++i) {
        if (bind)
            bind(query, i);
        ran = query.exec();
    }
    if (!notCut(watch))
        return false;
    if (!ran)
        return fail(query.lastError());
    changed_ = query.numRowsAffected();
    return true;
}

void SqlSession::rollback()
{
    const QSqlDatabase db = database();
    if (db.isOpen())
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}
