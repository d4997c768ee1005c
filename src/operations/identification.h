#pragma once

#include "link/outcome.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class Prompts;
class ReaderExchange;

// The reader's identification line (its answer to "V") and its two five-character
// identifiers (its answer to "w"; written with NUL "1"/"2", five characters, CR).
namespace Identification
{

struct Line {
    Outcome outcome = Outcome::Done;
    QString text; // the identification line, when done
};

struct Identifiers {
    Outcome outcome = Outcome::Done;
    QString id1, id2; // when done
};

// ID 1 and ID 2 from the reader's answer to "w": its first five characters and the next
// five, one character per byte; shorter (or empty) when fewer came, the rest ignored.
std::pair<QString, QString> identifiersIn(const QByteArray& reply);

// An identifier padded on the right with spaces to exactly five characters; a longer one is cut.
QString padded(const QString& id);

// Whether an identifier can travel between NUL "1"/"2" and CR: printable, one byte per
// character. When not, the user is told ("IDs have not been sent" and why) and false returned.
bool identifiersCanBeSent(Prompts& prompts, const QString& id1, const QString& id2);

// The frame with a second "V", whose answer is kept.
Line identify(ReaderExchange& exchange);
// The frame with "w"; the answer split into ID 1 and ID 2.
Identifiers readIdentifiers(ReaderExchange& exchange);
// After the frame's reader check: "w" and its answer, the port left open; nothing (after the
// communication error) when the answer is not usable.
std::optional<QByteArray> identifierReply(ReaderExchange& exchange);
// The same, split into ID 1 and ID 2, and the port closed.
Identifiers askIdentifiers(ReaderExchange& exchange);
// Checks both identifiers, then the frame: writes both padded, reads them back and compares;
// `prompts` tells the user when an identifier cannot be sent or the read-back differs.
// `sending` is told the padded identifiers once a reader has answered, right before they go
// out, so a window can show them as they are written.
Outcome writeIdentifiers(ReaderExchange& exchange, Prompts& prompts, const QString& id1,
                         const QString& id2,
                         const std::function<void(const QString&, const QString&)>& sending = {});

} // namespace Identification
