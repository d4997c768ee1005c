#include "lock_file.h"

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
std::optional<qint64> processId(const QByteArray& line)
{
    qsizetype begin = 0, end = line.size();
    while (begin < end && isBlank(line.at(begin)))
        ++begin;
    while (end > begin && isBlank(line.at(end - 1)))
        --end;
    // Ten digits hold every id the system gives; more would only overflow.
    if (begin == end || end - begin > 10)
        return std::nullopt;
    qint64 pid = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9')
            return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0 || pid > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return pid;
}

// A program's name as Qt writes it: printable, without control characters.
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
    const QByteArray bytes = firstBytes.left(readLimit);
    const qsizetype idEnd = bytes.indexOf('\n');
    if (idEnd < 0)
        return std::nullopt;
    const std::optional<qint64> pid = processId(bytes.left(idEnd));
    if (!pid)
        return std::nullopt;
    Owner owner;
    owner.pid = *pid;
    const qsizetype nameEnd = bytes.indexOf('\n', idEnd + 1);
    if (nameEnd > idEnd) {
        const QByteArray name = bytes.mid(idEnd + 1, nameEnd - idEnd - 1);
        if (isName(name))
            owner.program = name;
    }
    return owner;
}

} // namespace LockFile
