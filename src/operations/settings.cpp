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
Outcome sendInFrame(ReaderExchange& x, const QByteArray& command)
{
    if (const Outcome opened = x.startFrame(); opened != Outcome::Done)
        return opened;
    x.send(command);
    // A reader that acknowledges the command answers after thinking; let that answer come
    // before the port closes, or whoever opens the port next takes it for the answer to "V".
    x.letAnswersArrive(1);
    x.clearcomm();
    x.discardInput();
    x.closecomm();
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

Outcome setSwitch(ReaderExchange& x, char letter, bool on)
{
    return sendInFrame(x, switchCommand(letter, on));
}

Outcome setParameters(ReaderExchange& x, const StorageParameters& parameters)
{
    return sendInFrame(x, storageCommand(parameters));
}

Outcome clearReaderData(ReaderExchange& x)
{
    return sendInFrame(x, QByteArrayLiteral("cl\r"));
}

} // namespace ReaderSettings
