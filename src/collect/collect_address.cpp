#include "collect_address.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <utility>

namespace CollectAddress
{

namespace
{

// Decodes to bytes first and reads those as UTF-8 afterwards, so a character of several bytes
// comes out whole: "%C3%A9" gives "é". A '+' stays a '+'.
QString decoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// A value as libpq's connection strings quote it: in single quotes, a quote or a backslash
// escaped by a backslash. The driver puts the options into such a string as they are.
QString quoted(QString value)
{
    // Backslashes go first: the other way round, the backslash put before each quote would itself
    // be doubled and the quote would end the value. The value a'b\c becomes 'a\'b\\c'.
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
                address_.refused = Refusal{true, passwordRefusal()};
                return address_;
            }
            address_.server.user = decoded(userInfo);
        }
        // Each step stops at the first problem, which the address then holds.
        if (readHosts(hosts) && readQuery(query))
            askForAVerifiedServer();
        return address_;
    }

private:
    bool wrong(const QString& problem)
    {
        address_.refused =
            Refusal{false, QStringLiteral("the PostgreSQL URI cannot be used: %1").arg(problem)};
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
            // The colons inside a bracketed address are no port separator, so the search for one
            // starts at the bracket's end. In "[::1]:5433" the ']' is at 4 and the colon found at
            // 5, which leaves "[::1]" and "5433"; the brackets are then taken off.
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
        // One port shared by the hosts fits the server's number field: "a:5432,b:5432" leaves a
        // single "5432". A list without ports leaves a single empty text, which setPort() accepts.
        if (ports.size() == 1)
            return setPort(ports.first());
        return setOption(QStringLiteral("port"), ports.join(QLatin1Char(',')));
    }

    // An empty text leaves the port at -1, as for a URI that names none. Otherwise the whole text
    // must be a number: "5432x", "0" and "65536" are refused.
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
                address_.refused = Refusal{true, passwordRefusal()};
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
            if (address_.refused)
                return false;
        }
        return true;
    }

    // libpq's default, prefer, takes a server that refuses TLS, or one whose certificate it
    // never checks, and answers its question for the password from the password file. Unless
    // the URI names a mode, the server must prove its name with a certificate of a known
    // authority. A Unix socket is a file of this PC, and libpq uses no TLS there: a URI whose
    // every host is a socket folder keeps libpq's default. One that names no host gets the
    // mode too, since PGHOST may name a server; libpq ignores it on its default socket.
    void askForAVerifiedServer()
    {
        if (hasOption(QStringLiteral("sslmode")))
            return;
        const QStringList hosts = address_.server.host.split(QLatin1Char(','));
        const bool socketsAlone =
            !address_.server.host.isEmpty() && !hasOption(QStringLiteral("hostaddr")) &&
            std::all_of(hosts.begin(), hosts.end(), [](const QString& host) {
                return host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'));
            });
        if (!socketsAlone)
            setOption(QStringLiteral("sslmode"), QStringLiteral("verify-full"));
    }

    bool hasOption(const QString& key) const
    {
        const QString named = key + QLatin1Char('=');
        return std::any_of(address_.server.options.begin(), address_.server.options.end(),
                           [&named](const QString& option) { return option.startsWith(named); });
    }

    bool setOption(const QString& key, const QString& value)
    {
        // Qt's driver turns every ';' of the options into a space, quoted or not.
        if (value.contains(QLatin1Char(';')))
            return wrong(QStringLiteral("the value of %1 holds a ';'").arg(key));
        // Only the value is quoted. The key needs none, being "port" or a word that passed the
        // keyword pattern.
        address_.server.options << key + QLatin1Char('=') + quoted(value);
        return true;
    }

    QString rest_;
    Address address_;
};

Address refused(const QString& why)
{
    Address address;
    address.refused = Refusal{true, why};
    return address;
}

// "mysql" of "mysql://...": a scheme as URIs write it, up to its colon; empty when the text
// begins otherwise.
QString schemeOf(const QString& target)
{
    // "./a:b" and "/srv/a:b" do not match, as a scheme starts with a letter and holds no '/'. That
    // is why a leading "./" makes any name a folder.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    QString found = scheme.match(target).captured(1);
#ifdef Q_OS_WIN
    // "C:\\records" is a folder on a drive.
    if (found.size() == 1)
        found.clear();
#endif
    return found;
}

// libpq's other form, "host=db dbname=zr ...": its first keyword and "=".
bool isKeywordValue(const QString& target)
{
    static const QRegularExpression keyword(QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*\\s*="));
    return keyword.match(target).hasMatch();
}

const QString asFolder = QStringLiteral(" (a folder whose name begins so is written ./NAME)");

// A SQLite URI ("file:records.db?mode=ro"): its path, percent-decoded, and its parameters.
struct SqliteUri {
    QString file;
    QList<std::pair<QString, QString>> parameters;
};

// Gives nothing for a plain path, which is then to be taken literally, with any '%' or '?' in it.
std::optional<SqliteUri> sqliteUri(const QString& path)
{
    // SQLite takes the prefix in small letters only.
    if (!path.startsWith(QLatin1String("file:")))
        return std::nullopt;
    QString rest = path.mid(5);
    // The fragment goes before the '?' is looked for, so a '?' behind a '#' starts no parameters.
    if (const qsizetype fragment = rest.indexOf(QLatin1Char('#')); fragment >= 0)
        rest.truncate(fragment);
    QString query;
    if (const qsizetype mark = rest.indexOf(QLatin1Char('?')); mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    // "file://localhost/..." and "file:///...": the authority goes.
    if (rest.startsWith(QLatin1String("//"))) {
        const qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
        rest = slash < 0 ? QString() : rest.mid(slash);
    }
    SqliteUri uri{decoded(rest), {}};
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        uri.parameters.append({decoded(pair.section(QLatin1Char('='), 0, 0)),
                               decoded(pair.section(QLatin1Char('='), 1))});
    return uri;
}

// A database that lives in memory, or in a file of its own that goes when it closes: the
// records would be gone once the collect ends, after the reader was cleared.
bool keepsNothing(const QString& path)
{
    const std::optional<SqliteUri> uri = sqliteUri(path);
    if (!uri)
        return path == QLatin1String(":memory:");
    if (uri->file.isEmpty() || uri->file == QLatin1String(":memory:"))
        return true;
    for (const auto& [key, value] : uri->parameters) {
        if ((key == QLatin1String("mode") &&
             value.compare(QLatin1String("memory"), Qt::CaseInsensitive) == 0) ||
            (key == QLatin1String("vfs") &&
             value.compare(QLatin1String("memdb"), Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

// A file system layer of SQLite's other than the default: its locks are not those the collects
// keep apart by (unix-dotfile leaves PATH.lock behind a killed collect, and every later one
// fails on it), or it keeps nothing (memdb).
bool otherLayer(const QString& path)
{
    const std::optional<SqliteUri> uri = sqliteUri(path);
    if (!uri)
        return false;
    return std::any_of(uri->parameters.begin(), uri->parameters.end(), [](const auto& parameter) {
        return parameter.first == QLatin1String("vfs") &&
               parameter.second.compare(QLatin1String("memdb"), Qt::CaseInsensitive) != 0 &&
               parameter.second != QLatin1String("unix");
    });
}

Address sqliteAddress(const QString& path)
{
    if (path.isEmpty())
        return refused(QStringLiteral("sqlite: needs the path of a database file"));
    if (otherLayer(path))
        return refused(QStringLiteral("a SQLite URI may name no vfs but the default (unix): "
                                      "collects into one database keep apart by its locks"));
    if (keepsNothing(path))
        return refused(QStringLiteral("a SQLite database in memory, or with no file, keeps "
                                      "nothing once the collect ends: give the path of a "
                                      "database file"));
    Address address;
    address.kind = Kind::Sqlite;
    address.path = path;
    return address;
}

Address read(const QString& target)
{
    const QString scheme = schemeOf(target);
    if (scheme.isEmpty()) {
        if (isKeywordValue(target))
            return refused(QStringLiteral("libpq's keyword=value form is not taken: write the "
                                          "database as a URI, postgresql://USER@HOST:PORT/"
                                          "DATABASE?PARAMETER=VALUE, with no password in it") +
                           asFolder);
        Address address;
        address.path = target;
        return address;
    }
    const QString known = scheme.toLower();
    const QString rest = target.mid(scheme.size() + 1);
    if (known == QLatin1String("postgresql") || known == QLatin1String("postgres")) {
#ifdef Q_OS_WIN
        // The Windows build carries no PostgreSQL client (no TLS for it is built there).
        return refused(QStringLiteral("PostgreSQL targets are not in the Windows build: collect "
                                      "into a folder or sqlite:PATH") +
                       asFolder);
#else
        if (!rest.startsWith(QLatin1String("//")))
            return refused(QStringLiteral("a PostgreSQL URI begins with %1://").arg(known) +
                           asFolder);
        return UriReader(rest.mid(2)).read();
#endif
    }
    if (known == QLatin1String("sqlite"))
        return sqliteAddress(rest);
    return refused(QStringLiteral("'%1:' is no target this program takes: a folder, "
                                  "sqlite:PATH, postgresql:// or postgres://")
                       .arg(scheme) +
                   asFolder);
}

} // namespace

Address parse(const QString& target)
{
    Address address = read(target);
    address.text = target;
    return address;
}

QString passwordRefusal()
{
    return QStringLiteral("a PostgreSQL URI may not hold a password: keep it in ~/.pgpass (or "
                          "the file PGPASSFILE names), or let the server know you otherwise");
}

QString sqliteFile(const QString& path)
{
    const std::optional<SqliteUri> uri = sqliteUri(path);
    return uri ? uri->file : path;
}

QStringList sqliteFiles(const QString& path)
{
    const QString file = sqliteFile(path);
    // The endings are added to the decoded file name, not to the address: "file:r.db?mode=ro"
    // gives "r.db-wal", not "r.db?mode=ro-wal".
    return {file, file + QStringLiteral("-journal"), file + QStringLiteral("-wal"),
            file + QStringLiteral("-shm")};
}

} // namespace CollectAddress
