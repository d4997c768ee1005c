// A lock file's contents, which any user may write into the lock folders. Any bytes name one
// process or nobody, and never another than the file names: a file Qt or a classic program
// wrote names its process, and the same file cut short anywhere names that process or nobody,
// with the program's name, the host's, the machine's id and the boot's whole or not at all. The
// first byte chooses between the two: odd, the rest of the input is a lock file as it stands; even,
// the next four bytes are a process id and a cut, and the rest a program's name, for a file written
// as Qt or a classic program does.
#include "fuzz_checks.h"
#include "link/lock_file.h"

#include <QList>

namespace
{

bool isDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Any bytes: an owner found is the whole first line's number, as a reader of the format
// would take it by hand.
void checkAnyBytes(const QByteArray& bytes)
{
    const std::optional<LockFile::Owner> owner = LockFile::ownerIn(bytes);
    // Only the first bytes count: what lies past them changes nothing.
    const std::optional<LockFile::Owner> again = LockFile::ownerIn(bytes.left(LockFile::readLimit));
    FUZZ_CHECK(owner.has_value() == again.has_value());
    if (!owner)
        return;
    FUZZ_CHECK(owner->pid == again->pid && owner->program == again->program &&
               owner->bootId == again->bootId);
    const QByteArray seen = bytes.left(LockFile::readLimit);
    const QList<QByteArray> lines = seen.split('\n');
    FUZZ_CHECK(lines.size() >= 2);
    const QByteArray id = lines.at(0).trimmed();
    FUZZ_CHECK(isDigits(id));
    FUZZ_CHECK(id.toLongLong() == owner->pid && owner->pid > 0);
    // Each name is a whole line, in its place.
    const QByteArray* const named[] = {&owner->program, &owner->host, &owner->machineId,
                                       &owner->bootId};
    for (int i = 0; i < 4; ++i) {
        if (!named[i]->isEmpty())
            FUZZ_CHECK(lines.size() >= i + 3 && lines.at(i + 1) == *named[i]);
    }
}

// A written file and every cut of it.
void checkWrittenFile(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    const quint32 raw = quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16;
    const qint64 pid = qint64(raw % 4194304) + 1; // the system's largest process id
    const bool classic = data[3] & 1;
    QByteArray name = bytesOf(data + 4, size - 4);
    name.replace('\n', ' ');
    const QByteArray boot =
        "0a1b2c3d-0000-4000-8000-" + QByteArray::number(pid).rightJustified(12, '0');
    const QByteArray file = classic ? QByteArray::number(pid).rightJustified(10) + '\n'
                                    : QByteArray::number(pid) + '\n' + name + "\nhost\n" +
                                          QByteArray(32, 'f') + '\n' + boot + '\n';
    for (qsizetype cut = 0; cut <= file.size(); ++cut) {
        const std::optional<LockFile::Owner> owner = LockFile::ownerIn(file.left(cut));
        if (!owner)
            continue;
        FUZZ_CHECK(owner->pid == pid);
        FUZZ_CHECK(owner->program.isEmpty() || (!classic && owner->program == name));
        FUZZ_CHECK(owner->bootId.isEmpty() || (!classic && owner->bootId == boot));
    }
    // Whole, it names its process.
    const std::optional<LockFile::Owner> whole = LockFile::ownerIn(file);
    FUZZ_CHECK(whole && whole->pid == pid);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        checkAnyBytes(bytesOf(data + 1, size - 1));
    else
        checkWrittenFile(data + 1, size - 1);
    return 0;
}
