#include "postgres_connection.h"

#include "loaded_symbol.h"
#ifndef Q_OS_WIN
#include "tls_failure.h"
#endif

#include <QRegularExpression>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace
{

bool hasOption(const QStringList& options, const char* keyword)
{
    return !options.filter(QRegularExpression(QStringLiteral("^%1=").arg(keyword))).isEmpty();
}

void shutSocket([[maybe_unused]] int socket)
{
#ifdef Q_OS_UNIX
    ::shutdown(socket, SHUT_RDWR);
#endif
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
    if (!hasOption(options, "tcp_user_timeout"))
        options << QStringLiteral("tcp_user_timeout='%1'").arg(tcpUserTimeoutMs);
    if (!hasOption(options, "application_name"))
        options << QStringLiteral("application_name='zr-reader'");
    db.setConnectOptions(options.join(QLatin1Char(' ')));
}

bool PostgresConnection::beginSession(SqlSession& session, Use use) const
{
    // The server's notices (a table that exists, a transaction that does not) would reach
    // standard error through the driver: what matters comes back as a statement's failure.
    // Every wait on the server ends: a lock held by another session, a statement that runs
    // on. The role's or the URI's own settings are kept.
    QString settings =
        QStringLiteral("SET client_min_messages = error; "
                       "SELECT pg_catalog.set_config('lock_timeout', '%1s', false) WHERE "
                       "pg_catalog.current_setting('lock_timeout') = '0'; "
                       "SELECT pg_catalog.set_config('statement_timeout', '%2s', false) "
                       "WHERE pg_catalog.current_setting('statement_timeout') = '0'")
            .arg(lockTimeoutS)
            .arg(statementTimeoutS);
    if (use == Use::Read)
        settings += QStringLiteral("; SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
    return session.run(settings);
}

std::function<void()> PostgresConnection::cutter(const QSqlDatabase& db) const
{
    // The connection's socket, shut from outside, ends libpq's wait for an answer at once.
    using SocketOf = int (*)(const void*);
    const auto socketOf = reinterpret_cast<SocketOf>(loadedSymbol("libpq.so.5", "PQsocket"));
    // Qt names the type as it declared it, or as the compiler spells libpq's struct.
    const void* connection = driverHandle(db, {"PGconn*", "pg_conn*"});
    if (!socketOf || !connection)
        return {};
    const int socket = socketOf(connection);
    if (socket < 0)
        return {};
    return [socket] { shutSocket(socket); };
}

QString PostgresConnection::explained(const SqlSession& session) const
{
    // SQLSTATE lock_not_available and query_canceled: the server's own timeouts.
    const QString code = session.error().nativeErrorCode();
    if (code == QLatin1String("55P03"))
        return QStringLiteral("a lock it needs was held by another session past the lock "
                              "timeout (lock_timeout, %1 s unless the role or the URI sets "
                              "another); %2")
            .arg(lockTimeoutS)
            .arg(session.failure());
    if (code == QLatin1String("57014"))
        return QStringLiteral("a statement ran past the statement timeout (statement_timeout, "
                              "%1 s unless the role or the URI sets another); %2")
            .arg(statementTimeoutS)
            .arg(session.failure());
    return session.failure();
}

QString PostgresConnection::connectionFailure(const QString& reason) const
{
#ifdef Q_OS_WIN
    // No PostgreSQL target reaches this far there.
    return reason;
#else
    return TlsFailure::explained(reason, server_);
#endif
}
