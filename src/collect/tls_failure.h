#pragma once

#include "collect_address.h"

#include <QDateTime>
#include <QList>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <optional>

// Why a PostgreSQL server's certificate failed verification, as far as this PC can tell. libpq
// says "certificate verify failed" whether the certificate expired, is not valid yet by the
// PC's clock, or is of another authority: the PC asks the server for its certificate in a
// handshake of its own, checks it against the same authority, and names what it finds.
namespace TlsFailure
{

// What the PC's own check of the server's certificate found.
struct Found {
    QList<QSslError::SslError> errors;
    QDateTime notBefore, notAfter; // the certificate's validity
    QDateTime now;                 // the PC's clock at the check
    QString issuer;                // who signed it, as the certificate names its issuer
    QStringList names;             // the host names (and addresses) it is for
    QString host;                  // the name the URI asked for
    QString authority;             // the file of the authority that the PC trusts
};

// The words for what was found, after "the server's certificate ..."; empty when it tells
// nothing that libpq did not.
QString described(const Found& found);

// libpq's words for a certificate that failed verification are among `reason`.
bool isVerifyFailure(const QString& reason);

// The server's certificate checked by this PC, over a connection of its own made as libpq
// makes it (hostaddr, port, connect_timeout, sslrootcert); nothing when the check does not get
// as far as a certificate.
std::optional<Found> check(const CollectAddress::Server& server);

// `reason` with what this PC can tell of a verify failure before it; `reason` as it is for
// any other failure, or when the PC can tell nothing more.
QString explained(const QString& reason, const CollectAddress::Server& server);

} // namespace TlsFailure
