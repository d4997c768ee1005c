#include "lock_file.h"

#include "digits.h"

#include <QList>
#include <limits>

namespace LockFile
{

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A process id: digits, blanks around them allowed, and a value a process can have.
std::optional<qint64> processId(QByteArrayView line)
{
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    while (!line.isEmpty() && isBlank(line.back()))
        line.chop(1);
    // Ten digits hold every id the system gives; more would only overflow.
    const std::optional<quint64> pid = unsignedIn(line, 10, 10);
    if (!pid || *pid == 0 || *pid > quint64(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint64(*pid);
}

// A line as Qt writes its names and ids: printable, without control characters.
bool isName(const QByteArray& line)
{
    if (line.isEmpty())
        return false;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            return false;
    }
    return true;
}

} // namespace

std::optional<Owner> ownerIn(const QByteArray& firstBytes)
{
    // The lines a line end closes; what follows the last one is cut short.
    QList<QByteArray> lines = firstBytes.left(readLimit).split('\n');
    lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;
    const std::optional<qint64> pid = processId(lines.first());
    if (!pid)
        return std::nullopt;
    Owner owner;
    owner.pid = *pid;
    QByteArray* const named[] = {&owner.program, &owner.host, &owner.machineId, &owner.bootId};
    for (qsizetype i = 1; i < lines.size() && i <= qsizetype(std::size(named)); ++i) {
        if (isName(lines.at(i)))
            *named[i - 1] = lines.at(i);
    }
    return owner;
}

} // namespace LockFile
