#include "settings.h"

#include "link/reader_exchange.h"

namespace ReaderSettings
{

namespace
{

char flag(bool on)
{
    return on ? '1' : '0';
}

// One command inside the frame; its answer is drained unread.
Outcome sendInFrame(ReaderExchange& exchange, const QByteArray& command)
{
    if (const Outcome opened = exchange.startFrame(); opened != Outcome::Done)
        return opened;
    exchange.send(command);
    // A reader that acknowledges the command answers after thinking; let that answer come
    // before the port closes, or whoever opens the port next takes it for the answer to "V".
    exchange.letAnswersArrive(1);
    exchange.clearcomm();
    exchange.discardInput();
    exchange.closecomm();
    return Outcome::Done;
}

} // namespace

std::optional<int> recordLength(const QString& text)
{
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int length = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        length = length * 10 + (c.unicode() - u'0');
    }
    return length;
}

bool recordLengthAllowed(int length)
{
    return length >= shortestRecord && length <= longestRecord;
}

QByteArray switchCommand(char letter, bool on)
{
    return QByteArray(1, letter) + flag(on) + '\r';
}

QByteArray storageCommand(const StorageParameters& p)
{
    return '\\' + QByteArray::number(p.recordLength).rightJustified(3, '0') + flag(p.timeStamping) +
           flag(p.logId1) + flag(p.logId2) + '\r';
}

Outcome setSwitch(ReaderExchange& exchange, char letter, bool on)
{
    return sendInFrame(exchange, switchCommand(letter, on));
}

Outcome setParameters(ReaderExchange& exchange, const StorageParameters& parameters)
{
    return sendInFrame(exchange, storageCommand(parameters));
}

Outcome clearReaderData(ReaderExchange& exchange)
{
    return sendInFrame(exchange, QByteArrayLiteral("cl\r"));
}

} // namespace ReaderSettings
