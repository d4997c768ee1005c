/*
 * Adds to libpq's "certificate verify failed" what is wrong with the server's certificate.
 * explained() is the way in: it has check() connect to the server a second time, through Qt, and
 * described() put the errors found into words. endpointOf() works out address, name, port, time
 * limit and authority file from the server's options, the environment and defaults. The look
 * blocks the calling thread, and where it finds nothing to tell, libpq's reason is returned
 * unchanged.
 */
#include "tls_failure.h"

#include "system/shown_path.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <algorithm>
#include <chrono>

namespace TlsFailure
{

namespace
{

// A value of the server's options ("key='value'", quoted as libpq's connection strings
// quote), unquoted; empty when the option is not there.
QString option(const CollectAddress::Server& server, const QString& key)
{
    const QString named = key + QStringLiteral("='");
    for (const QString& text : server.options) {
        // The first option that fits wins, and one set to nothing looks the same as one left out.
        if (!text.startsWith(named) || !text.endsWith(QLatin1Char('\'')))
            continue;
        // For "port='5433'", 11 characters, the name with its quote takes 6 and the closing quote
        // 1, which leaves the 4 of "5433".
        const QString quoted = text.mid(named.size(), text.size() - named.size() - 1);
        QString value;
        for (qsizetype i = 0; i < quoted.size(); ++i) {
            // A backslash is dropped and the character after it kept as it is: "it\'s" gives
            // "it's". One at the very end stays.
            if (quoted.at(i) == QLatin1Char('\\') && i + 1 < quoted.size())
                ++i;
            value += quoted.at(i);
        }
        return value;
    }
    return {};
}

// libpq takes lists of hosts and ports; only the first entry is looked at, so "a,b" gives "a".
QString firstOf(const QString& list)
{
    return list.section(QLatin1Char(','), 0, 0);
}

QString environment(const char* name)
{
    return qEnvironmentVariable(name);
}

// Where libpq connects for the URI, and what it checks the certificate against.
struct Endpoint {
    QString address; // empty for a Unix socket, where no TLS is spoken
    // The host name the certificate must carry, even where address comes from hostaddr.
    QString name;
    int port = 5432;
    int seconds = 10;
    QString authority;
};

Endpoint endpointOf(const CollectAddress::Server& server)
{
    Endpoint at;
    at.name = firstOf(server.host.isEmpty() ? environment("PGHOST") : server.host);
    const QString hostaddr = firstOf(option(server, QStringLiteral("hostaddr")));
    // hostaddr changes only where the connection goes, not the name that is checked.
    at.address = hostaddr.isEmpty() ? at.name : hostaddr;
    // A leading "/" is a socket's folder and "@" an abstract socket; an empty address makes
    // check() give up.
    if (at.address.isEmpty() || at.address.startsWith(QLatin1Char('/')) ||
        at.address.startsWith(QLatin1Char('@')))
        at.address.clear();
    // The server's own port comes first, then the port option, then PGPORT. Text that is no
    // number, or one out of range such as 70000, leaves 5432.
    QString port = server.port > 0 ? QString::number(server.port)
                                   : firstOf(option(server, QStringLiteral("port")));
    if (port.isEmpty())
        port = environment("PGPORT");
    if (const int number = port.toInt(); number > 0 && number < 65536)
        at.port = number;
    // A timeout of 5 is kept and 300 becomes 60; none, zero or a negative one leaves 10.
    if (const int seconds = option(server, QStringLiteral("connect_timeout")).toInt(); seconds > 0)
        at.seconds = std::min(seconds, 60);
    at.authority = option(server, QStringLiteral("sslrootcert"));
    if (at.authority.isEmpty())
        at.authority = environment("PGSSLROOTCERT");
    if (at.authority.isEmpty())
        at.authority = QDir::homePath() + QStringLiteral("/.postgresql/root.crt");
    return at;
}

// Text from the server's certificate, as a message may show it.
QString shown(const QString& text)
{
    constexpr qsizetype longest = 200;
    // Cut after escaping, which can lengthen the text, so that the limit holds for what is shown.
    const QString escaped = escapedControls(text);
    return escaped.size() > longest ? escaped.left(longest) + QStringLiteral("...") : escaped;
}

QString when(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

// Errors that all come down to one sentence in described(): the chain does not lead to the
// authority given. Dates and host name are told apart from these.
bool isAnotherAuthority(QSslError::SslError error)
{
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::UnableToDecryptCertificateSignature:
    case QSslError::CertificateSignatureFailed:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
        return true;
    default:
        return false;
    }
}

// PostgreSQL's request for TLS, before anything else goes to the server.
const QByteArray tlsRequest = QByteArray::fromHex("0000000804d2162f");

} // namespace

// Each part starts with its verb, since the parts are joined by "; it ": "the server's certificate
// expired on ...; it is for a, not b". Empty when no error is one it has words for.
QString described(const Found& found)
{
    auto has = [&found](QSslError::SslError error) { return found.errors.contains(error); };
    QStringList told;
    if (has(QSslError::CertificateExpired))
        told << QStringLiteral("expired on %1, by this PC's clock (%2)")
                    .arg(when(found.notAfter), when(found.now));
    if (has(QSslError::CertificateNotYetValid))
        told << QStringLiteral("is valid only from %1, and this PC's clock says %2: is the PC's "
                               "clock behind?")
                    .arg(when(found.notBefore), when(found.now));
    if (std::any_of(found.errors.begin(), found.errors.end(), isAnotherAuthority))
        told << QStringLiteral("is not of the authority in %1 (it was signed by %2)")
                    .arg(shownPath(found.authority), found.issuer.isEmpty()
                                                         ? QStringLiteral("no one it names")
                                                         : shown(found.issuer));
    if (has(QSslError::HostNameMismatch)) {
        QStringList names;
        for (const QString& name : found.names.mid(0, 5))
            names << shown(name);
        told << QStringLiteral("is for %1, not %2")
                    .arg(names.isEmpty() ? QStringLiteral("no host name")
                                         : names.join(QStringLiteral(", ")),
                         shown(found.host));
    }
    if (told.isEmpty())
        return {};
    return QStringLiteral("the server's certificate ") + told.join(QStringLiteral("; it "));
}

bool isVerifyFailure(const QString& reason)
{
    // Rests on OpenSSL's wording inside libpq's message.
    return reason.contains(QLatin1String("certificate verify failed"));
}

// Nothing comes back when no TLS can be tried, the server cannot be reached or declines, or the
// handshake reports no certificate error.
std::optional<Found> check(const CollectAddress::Server& server)
{
    const Endpoint at = endpointOf(server);
    if (at.address.isEmpty() || !QSslSocket::supportsSsl())
        return std::nullopt;
    QSslSocket socket;
    QSslConfiguration configuration = socket.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(at.authority));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(configuration);
    // Set apart from the address, which may be a bare IP from hostaddr.
    socket.setPeerVerifyName(at.name);
    // The whole look within the time libpq gave its connection.
    const QDeadlineTimer deadline(std::chrono::seconds(at.seconds));
    // All the waits share one deadline; once it has passed, each still gets 1 ms.
    auto left = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    socket.connectToHost(at.address, quint16(at.port));
    // The server answers the request with a single byte, "S" when it will speak TLS; the handshake
    // may start only after that.
    if (!socket.waitForConnected(left()) || socket.write(tlsRequest) != tlsRequest.size() ||
        !socket.waitForBytesWritten(left()) || !socket.waitForReadyRead(left()) ||
        socket.read(1) != "S")
        return std::nullopt;
    socket.startClientEncryption();
    // The result is not looked at: a refused certificate fails the handshake, and the errors
    // gathered tell why.
    socket.waitForEncrypted(left());
    const QList<QSslError> errors = socket.sslHandshakeErrors();
    socket.abort();
    if (errors.isEmpty())
        return std::nullopt;
    Found found;
    found.now = QDateTime::currentDateTimeUtc();
    found.host = at.name;
    found.authority = at.authority;
    QSslCertificate certificate = socket.peerCertificate();
    for (const QSslError& error : errors) {
        found.errors << error.error();
        // Where the socket holds no certificate, the first one an error carries is used.
        if (certificate.isNull())
            certificate = error.certificate();
    }
    if (!certificate.isNull()) {
        found.notBefore = certificate.effectiveDate();
        found.notAfter = certificate.expiryDate();
        found.issuer = certificate.issuerDisplayName();
        const auto alternatives = certificate.subjectAlternativeNames();
        found.names =
            alternatives.values(QSsl::DnsEntry) + alternatives.values(QSsl::IpAddressEntry);
        // The common name counts only when the certificate lists no DNS name or IP address.
        if (found.names.isEmpty())
            found.names = certificate.subjectInfo(QSslCertificate::CommonName);
    }
    return found;
}

QString explained(const QString& reason, const CollectAddress::Server& server)
{
    if (!isVerifyFailure(reason))
        return reason;
    std::optional<Found> found = check(server);
    if (!found)
        return reason;
    // Below verify-full, libpq checks the authority but not the name.
    if (option(server, QStringLiteral("sslmode")) != QLatin1String("verify-full"))
        found->errors.removeAll(QSslError::HostNameMismatch);
    // If the host name was the only mismatch and has just been removed, this is empty and the
    // reason stands alone.
    const QString told = described(*found);
    return told.isEmpty() ? reason : reason + QStringLiteral("; ") + told;
}

} // namespace TlsFailure
