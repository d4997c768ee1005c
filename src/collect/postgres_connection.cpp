#include "postgres_connection.h"

#include <QRegularExpression>
#include <QStringList>

namespace
{

bool hasOption(const QStringList& options, const char* keyword)
{
    return !options.filter(QRegularExpression(QStringLiteral("^%1=").arg(keyword))).isEmpty();
}

} // namespace

void PostgresConnection::apply(QSqlDatabase& db, Use) const
{
    db.setHostName(server_.host);
    db.setPort(server_.port);
    db.setDatabaseName(server_.database);
    db.setUserName(server_.user);
    QStringList options = server_.options;
    // A server that does not answer ends the wait, unless the URI says how long; the server's
    // admins see which program a session is.
    if (!hasOption(options, "connect_timeout"))
        options << QStringLiteral("connect_timeout='10'");
    // A firewall or a NAT between the PC and the server forgets a connection left idle for
    // some minutes, and then drops its packets without a word: the commit after a long upload
    // would wait a quarter of an hour for TCP to give up. Probes after a minute's silence keep
    // the connection known to them all through the upload, and find a server that is gone.
    if (!hasOption(options, "keepalives_idle"))
        options << QStringLiteral("keepalives_idle='60'");
    if (!hasOption(options, "keepalives_interval"))
        options << QStringLiteral("keepalives_interval='10'");
    if (!hasOption(options, "application_name"))
        options << QStringLiteral("application_name='zr-reader'");
    db.setConnectOptions(options.join(QLatin1Char(' ')));
}

bool PostgresConnection::beginSession(SqlSession& session, Use use) const
{
    // The server's notices (a table that exists, a transaction that does not) would reach
    // standard error through the driver: what matters comes back as a statement's failure.
    QString settings = QStringLiteral("SET client_min_messages = error");
    if (use == Use::Read)
        settings += QStringLiteral("; SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    return session.run(settings);
}
