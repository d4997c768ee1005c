#include "collect_address.h"

#include <QRegularExpression>

namespace CollectAddress
{

namespace
{

const QString sqlitePrefix = QStringLiteral("sqlite:");

QString decoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// A value as libpq's connection strings quote it: in single quotes, a quote or a backslash
// escaped by a backslash. The driver puts the options into such a string as they are.
QString quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

class UriReader
{
public:
    explicit UriReader(const QString& rest) : rest_(rest) {}

    Address read()
    {
        address_.kind = Kind::Postgres;
        QString main = rest_;
        QString query;
        if (const qsizetype mark = rest_.indexOf(QLatin1Char('?')); mark >= 0) {
            main = rest_.left(mark);
            query = rest_.mid(mark + 1);
        }
        const qsizetype slash = main.indexOf(QLatin1Char('/'));
        const QString authority = slash < 0 ? main : main.left(slash);
        if (slash >= 0)
            address_.server.database = decoded(main.mid(slash + 1));
        QString hosts = authority;
        if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
            const QString userInfo = authority.left(at);
            hosts = authority.mid(at + 1);
            if (userInfo.contains(QLatin1Char(':'))) {
                address_.holdsPassword = true;
                return address_;
            }
            address_.server.user = decoded(userInfo);
        }
        // Each step stops at the first problem, which the address then holds.
        if (readHosts(hosts))
            readQuery(query);
        return address_;
    }

private:
    bool wrong(const QString& problem)
    {
        address_.problem = problem;
        return false;
    }

    // host[:port] or [address]:port, comma-separated.
    bool readHosts(const QString& text)
    {
        if (text.isEmpty())
            return true;
        QStringList names, ports;
        for (const QString& part : text.split(QLatin1Char(','))) {
            QString name = part, port;
            const qsizetype close = part.startsWith(QLatin1Char('[')) ? part.indexOf(']') : -1;
            const qsizetype colon = part.indexOf(QLatin1Char(':'), close < 0 ? 0 : close);
            if (colon >= 0) {
                name = part.left(colon);
                port = part.mid(colon + 1);
            }
            if (close >= 0)
                name = name.mid(1, close - 1);
            names << decoded(name);
            ports << port;
        }
        address_.server.host = names.join(QLatin1Char(','));
        ports.removeDuplicates();
        if (ports.size() == 1)
            return setPort(ports.first());
        return setOption(QStringLiteral("port"), ports.join(QLatin1Char(',')));
    }

    bool setPort(const QString& text)
    {
        if (text.isEmpty())
            return true;
        bool whole = false;
        const int port = text.toInt(&whole);
        if (!whole || port < 1 || port > 65535)
            return wrong(QStringLiteral("the port is not a number from 1 to 65535"));
        address_.server.port = port;
        return true;
    }

    bool readQuery(const QString& query)
    {
        static const QRegularExpression keyword(QStringLiteral("^[a-z_]+$"));
        if (query.isEmpty())
            return true;
        for (const QString& pair : query.split(QLatin1Char('&'))) {
            const QString key = decoded(pair.section(QLatin1Char('='), 0, 0));
            const QString value = decoded(pair.section(QLatin1Char('='), 1));
            if (!pair.contains(QLatin1Char('=')) || !keyword.match(key).hasMatch())
                return wrong(QStringLiteral("a parameter is not keyword=value"));
            // The client key's password too: neither may stand in a command line.
            if (key == QLatin1String("password") || key == QLatin1String("sslpassword")) {
                address_.holdsPassword = true;
                return false;
            }
            if (key == QLatin1String("host"))
                address_.server.host = value;
            else if (key == QLatin1String("dbname"))
                address_.server.database = value;
            else if (key == QLatin1String("user"))
                address_.server.user = value;
            else if (key == QLatin1String("port") && !value.contains(QLatin1Char(',')))
                setPort(value);
            else
                setOption(key, value);
            if (!address_.problem.isEmpty())
                return false;
        }
        return true;
    }

    bool setOption(const QString& key, const QString& value)
    {
        // Qt's driver turns every ';' of the options into a space, quoted or not.
        if (value.contains(QLatin1Char(';')))
            return wrong(QStringLiteral("the value of %1 holds a ';'").arg(key));
        address_.server.options << key + QLatin1Char('=') + quoted(value);
        return true;
    }

    QString rest_;
    Address address_;
};

} // namespace

Address parse(const QString& target)
{
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        if (target.startsWith(QLatin1String(scheme)))
            return UriReader(target.mid(qsizetype(qstrlen(scheme)))).read();
    }
    Address address;
    if (target.startsWith(sqlitePrefix)) {
        address.kind = Kind::Sqlite;
        address.path = target.mid(sqlitePrefix.size());
        if (address.path.isEmpty())
            address.problem = QStringLiteral("sqlite: needs the path of a database file");
        return address;
    }
    address.path = target;
    return address;
}

QString passwordRefusal()
{
    return QStringLiteral("a PostgreSQL URI may not hold a password: keep it in ~/.pgpass (or "
                          "the file PGPASSFILE names), or let the server know you otherwise");
}

} // namespace CollectAddress
