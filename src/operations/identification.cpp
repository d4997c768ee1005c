#include "identification.h"

#include "link/reader_exchange.h"
#include "prompts/prompts.h"

namespace Identification
{

namespace
{

// A control character would end the command early and let the rest run as a command of its
// own; a character beyond Latin-1 has no single byte to travel as.
bool sendable(const QString& id)
{
    for (QChar c : id) {
        if (c.unicode() < 32 || c.unicode() == 127 || c.unicode() > 255)
            return false;
    }
    return true;
}

QByteArray writeCommand(char which, const QString& id)
{
    return QByteArray(1, '\0') + which + id.toLatin1() + '\r';
}

} // namespace

std::pair<QString, QString> identifiersIn(const QByteArray& reply)
{
    return {QString::fromLatin1(reply.mid(0, 5)), QString::fromLatin1(reply.mid(5, 5))};
}

QString padded(const QString& id)
{
    return (id + QStringLiteral("     ")).left(5);
}

bool identifiersCanBeSent(Prompts& prompts, const QString& id1, const QString& id2)
{
    const std::pair<const char*, const QString&> ids[] = {{"ID 1", id1}, {"ID 2", id2}};
    for (const auto& [name, id] : ids) {
        if (sendable(id))
            continue;
        prompts.message(
            QStringLiteral("IDs have not been sent\r"
                           "%1 may hold only printable characters, one byte each (Latin-1)")
                .arg(QLatin1String(name)),
            Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
        return false;
    }
    return true;
}

Line identify(ReaderExchange& exchange)
{
    if (const Outcome opened = exchange.startFrame(); opened != Outcome::Done)
        return {opened, {}};
    // The reader check above already asked "V"; ask again, this time keeping the line.
    exchange.discardInput();
    exchange.clearcomm();
    exchange.send(QByteArrayLiteral("V\r"));
    const bool complete = exchange.getinput(exchange.replystr, 50, 250);
    Line line;
    if (ReaderExchange::usable(complete, exchange.replystr)) {
        line.text = QString::fromLatin1(exchange.replystr);
        exchange.clearcomm();
        exchange.discardInput();
    } else {
        exchange.commerror();
        line.outcome = Outcome::CommError;
    }
    exchange.closecomm();
    return line;
}

Identifiers readIdentifiers(ReaderExchange& exchange)
{
    if (const Outcome opened = exchange.startFrame(); opened != Outcome::Done)
        return {opened, {}, {}};
    return askIdentifiers(exchange);
}

std::optional<QByteArray> identifierReply(ReaderExchange& exchange)
{
    exchange.clearcomm();
    exchange.discardInput();
    exchange.send(QByteArrayLiteral("w\r"));
    const bool complete = exchange.getinput(exchange.replystr, 500, 250);
    if (!ReaderExchange::usable(complete, exchange.replystr)) {
        exchange.commerror();
        return std::nullopt;
    }
    exchange.clearcomm();
    return exchange.replystr;
}

Identifiers askIdentifiers(ReaderExchange& exchange)
{
    Identifiers ids;
    if (const std::optional<QByteArray> reply = identifierReply(exchange))
        std::tie(ids.id1, ids.id2) = identifiersIn(*reply);
    else
        ids.outcome = Outcome::CommError;
    exchange.closecomm();
    return ids;
}

Outcome writeIdentifiers(ReaderExchange& exchange, Prompts& prompts, const QString& id1,
                         const QString& id2,
                         const std::function<void(const QString&, const QString&)>& sending)
{
    if (!exchange.portSelected())
        return Outcome::NoPortSelected;
    if (!identifiersCanBeSent(prompts, id1, id2))
        return Outcome::Refused;
    if (const Outcome opened = exchange.openReader(); opened != Outcome::Done)
        return opened;
    // The read-back is checked against what was sent: a window's boxes stay editable while
    // the answer is awaited.
    const QString sent1 = padded(id1);
    const QString sent2 = padded(id2);
    if (sending)
        sending(sent1, sent2);
    exchange.send(writeCommand('1', sent1));
    exchange.send(writeCommand('2', sent2));
    // The reader's answers to the writes are not read; the read-back below is the check. They
    // are still on their way at 9600 baud: let them come, or they would open the read-back.
    exchange.letAnswersArrive(2);
    const std::optional<QByteArray> readBack = identifierReply(exchange);
    exchange.closecomm();
    if (!readBack)
        return Outcome::CommError;
    if (std::pair(sent1, sent2) == identifiersIn(*readBack))
        return Outcome::Done;
    prompts.message(QStringLiteral("IDs have not been sent"), Prompts::Buttons::Ok,
                    Prompts::Icon::Exclamation);
    return Outcome::IdsNotSent;
}

} // namespace Identification
