// The system's table of locks (/proc/locks), read to name the holder of an flock. The first
// twelve bytes of the input choose a file (major, minor, inode) and a process id; the rest is a
// table as it stands. What the table gives for the file must be what a plain reading of its
// whole lines gives (the first "FLOCK" line naming that file); with a whole line for the file
// added at the end, the holder is that line's process unless an earlier line names the file; a
// line cut short (no line end) never counts.
#include "fuzz_checks.h"
#include "link/process_tables.h"

#include <QList>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

quint32 word(const uint8_t* bytes)
{
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 |
           quint32(bytes[3]) << 24;
}

bool isWord(const QByteArray& text, const char* allowed)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!std::strchr(allowed, c) || c == '\0')
            return false;
    }
    return true;
}

// The holder by a second reading, with the C library: the fields split on blanks, the sixth
// "major:minor:inode" in hex, hex and decimal.
std::optional<qint64> plainReading(const QByteArray& table, const ProcessTables::FileId& file)
{
    const qsizetype whole = table.lastIndexOf('\n') + 1;
    for (const QByteArray& line : table.left(whole).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        const QList<QByteArray> id = fields.at(5).split(':');
        if (id.size() != 3 || !isWord(id.at(0), "0123456789abcdefABCDEF") ||
            !isWord(id.at(1), "0123456789abcdefABCDEF") || !isWord(id.at(2), "0123456789"))
            continue;
        unsigned long long major = 0, minor = 0, inode = 0;
        if (std::sscanf(id.at(0).constData(), "%llx", &major) != 1 ||
            std::sscanf(id.at(1).constData(), "%llx", &minor) != 1 ||
            std::sscanf(id.at(2).constData(), "%llu", &inode) != 1)
            continue;
        // Numbers too long for their fields name no file.
        if (id.at(0).size() > 8 || id.at(1).size() > 8 || id.at(2).size() > 19)
            continue;
        if (major != file.major || minor != file.minor || inode != file.inode)
            continue;
        // A sign, then at most 17 digits.
        long long pid = 0;
        const QByteArray text = fields.at(4);
        const QByteArray digits = text.mid(text.startsWith('-') || text.startsWith('+') ? 1 : 0);
        const bool numeric = isWord(digits, "0123456789") && digits.size() <= 17 &&
                             std::sscanf(text.constData(), "%lld", &pid) == 1;
        return numeric ? qint64(pid) : 0;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    // Small numbers, as real files have, so that the table's lines can name them.
    const ProcessTables::FileId file{word(data) % 512, word(data + 4) % 512,
                                     word(data + 8) % 100000};
    const qint64 pid = qint64(word(data + 8) % 4194304) + 1;
    const QByteArray table = bytesOf(data + 12, size - 12);

    const std::optional<qint64> found = ProcessTables::flockHolderIn(table, file);
    const std::optional<qint64> plain = plainReading(table, file);
    FUZZ_CHECK(found.has_value() == plain.has_value());
    FUZZ_CHECK(!found || *found == *plain);

    char line[128];
    std::snprintf(line, sizeof line,
                  "99: FLOCK  ADVISORY  WRITE %" PRId64 " %02x:%02x:%" PRIu64 " 0 EOF\n", pid,
                  file.major, file.minor, file.inode);
    // After the table's last whole line; a line it left cut short is taken as one of its own.
    const QByteArray withLine =
        table + (table.endsWith('\n') || table.isEmpty() ? "" : "\n") + line;
    const std::optional<qint64> added = ProcessTables::flockHolderIn(withLine, file);
    FUZZ_CHECK(added.has_value());
    if (!found &&
        !plainReading(withLine.left(withLine.size() - qsizetype(std::strlen(line))), file))
        FUZZ_CHECK(*added == pid);
    return 0;
}
