#include "process_tables.h"

#include "digits.h"
#include "system/descriptor.h"
#include "system/small_file.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
// major() and minor(): in sys/sysmacros.h where there is one (glibc), in sys/types.h elsewhere.
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace ProcessTables
{

namespace
{

// A process id as the table shows it: digits, a sign allowed.
std::optional<qint64> processIdIn(const QByteArray& text)
{
    const bool signed_ = text.startsWith('-') || text.startsWith('+');
    const std::optional<quint64> magnitude = unsignedIn(text.mid(signed_ ? 1 : 0), 10, 17);
    if (!magnitude)
        return std::nullopt;
    return text.startsWith('-') ? -qint64(*magnitude) : qint64(*magnitude);
}

#ifdef Q_OS_LINUX

// A process's folder in /proc, a descriptor's name: digits alone.
bool isNumber(const char* text)
{
    return unsignedIn(text, 10, 19).has_value();
}

// /dev/pts/3 is pseudo-terminal 3; anything else is no pseudo-terminal (-1).
int pseudoTerminalIndex(const QByteArray& device)
{
    static const QByteArray folder("/dev/pts/");
    const std::optional<quint64> index =
        device.startsWith(folder) ? unsignedIn(QByteArrayView(device).sliced(folder.size()), 10, 9)
                                  : std::nullopt;
    return index ? int(*index) : -1;
}

// Whether the descriptor is the master side of pseudo-terminal `index`.
bool isMasterOf(const char* fdinfo, int index)
{
    for (const QByteArray& line : SmallFile::read(fdinfo, 4096).split('\n')) {
        if (line.startsWith("tty-index:"))
            return unsignedIn(line.mid(10).trimmed(), 10, 10) == quint64(index);
    }
    return false;
}

// Calls `visit` with each name in the open folder until it returns false. One system call reads
// a buffer full of names, with no allocation per folder as opendir makes.
template <typename Visit> void forEachName(int folder, char* buffer, size_t size, Visit visit)
{
    for (;;) {
        const ssize_t length = ::getdents64(folder, buffer, size);
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            if (entry->d_name[0] != '.' && !visit(entry->d_name))
                return;
        }
    }
}

struct Wanted {
    QByteArray device;
    int ptyIndex = -1; // the pseudo-terminal the device is, or -1
};

// Whether process `pid` uses the device: has it open and is not the far end of its
// pseudo-terminal (the holder of its master side). `proc` is the open /proc folder.
bool usesDevice(int proc, const char* pid, const Wanted& wanted, char* buffer, size_t size)
{
    char path[300];
    std::snprintf(path, sizeof path, "%s/fd", pid);
    // Another user's process is not shown to this one: nothing to tell there, at the price of
    // this one refused open.
    const Descriptor folder(::openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return false;
    bool opened = false;
    bool holdsMaster = false;
    char target[256];
    // Each descriptor costs a look-up in /proc, the link's text little beside it: a process is
    // left as soon as the answer is known. The link is read rather than the file's status, which
    // would cost as much and ask the file's own filesystem (a network mount that does not answer
    // would hold the check).
    forEachName(folder.fd(), buffer, size, [&](const char* descriptor) {
        const ssize_t length = ::readlinkat(folder.fd(), descriptor, target, sizeof target);
        if (length <= 0 || length == ssize_t(sizeof target))
            return true;
        const QByteArray link = QByteArray::fromRawData(target, int(length));
        if (link == wanted.device) {
            opened = true;
            return wanted.ptyIndex >= 0;
        }
        if (wanted.ptyIndex >= 0 && (link == "/dev/ptmx" || link == "/dev/pts/ptmx")) {
            char info[600];
            std::snprintf(info, sizeof info, "/proc/%s/fdinfo/%s", pid, descriptor);
            holdsMaster = isMasterOf(info, wanted.ptyIndex);
        }
        return !holdsMaster;
    });
    return opened && !holdsMaster;
}

#endif

} // namespace

#ifdef Q_OS_UNIX
FileId fileIdOf(const struct stat& status)
{
    return {major(status.st_dev), minor(status.st_dev), quint64(status.st_ino)};
}
#endif

std::optional<qint64> flockHolderIn(const QByteArray& lockTable, const FileId& file)
{
    // The text after the last line end is a line cut short (by the limit of the read): it
    // could name another file by a prefix of its inode.
    const qsizetype whole = lockTable.lastIndexOf('\n') + 1;
    for (const QByteArray& line : lockTable.left(whole).split('\n')) {
        const QByteArrayList fields = line.simplified().split(' ');
        // A process waiting for a lock ("1: -> FLOCK ...") holds nothing yet.
        if (fields.value(1) == "->")
            continue;
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        // The holder's id, then the file's filesystem (major:minor, in hex) and inode.
        const QByteArrayList id = fields.at(5).split(':');
        if (id.size() != 3 || unsignedIn(id.at(0), 16, 8) != file.major ||
            unsignedIn(id.at(1), 16, 8) != file.minor || unsignedIn(id.at(2), 10, 19) != file.inode)
            continue;
        // A holder in another pid namespace is shown as no number the system names here.
        return processIdIn(fields.at(4)).value_or(0);
    }
    return std::nullopt;
}

std::optional<qint64> flockHolder(const FileId& file)
{
#ifdef Q_OS_LINUX
    // A machine with a million locks has a table of some 60 MB: the first 4 MB (some 60000
    // locks) are read, and a lock past them is not named, though it still keeps others off.
    return flockHolderIn(SmallFile::read("/proc/locks", 4 << 20), file);
#else
    Q_UNUSED(file);
    return std::nullopt;
#endif
}

std::optional<qint64> flockHolder(const QString& path)
{
#ifdef Q_OS_LINUX
    struct stat status {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return flockHolder(fileIdOf(status));
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

std::optional<qint64> openedBy(const QString& device)
{
#ifdef Q_OS_LINUX
    // The system names each open file by the path it reached, links followed.
    const QByteArray target = QFile::encodeName(QFileInfo(device).canonicalFilePath());
    if (target.isEmpty())
        return std::nullopt;
    const Wanted wanted{target, pseudoTerminalIndex(target)};
    const Descriptor proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.isOpen())
        return std::nullopt;
    // One buffer of names for /proc, one for the descriptors of the process looked into.
    constexpr size_t bufferSize = 32 * 1024;
    const std::unique_ptr<char[]> buffers(new char[2 * bufferSize]);
    std::optional<qint64> holder;
    forEachName(proc.fd(), buffers.get(), bufferSize, [&](const char* name) {
        if (!isNumber(name) ||
            !usesDevice(proc.fd(), name, wanted, buffers.get() + bufferSize, bufferSize))
            return true;
        holder = qint64(*unsignedIn(name, 10, 19));
        return false;
    });
    return holder;
#else
    Q_UNUSED(device);
    return std::nullopt;
#endif
}

bool mayRun(qint64 pid, const QByteArray& program)
{
#ifdef Q_OS_LINUX
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    char target[PATH_MAX];
    const ssize_t length = ::readlink((proc + "/exe").constData(), target, sizeof target);
    if (length > 0 && length < ssize_t(sizeof target)) {
        QByteArray executable(target, length);
        // An executable replaced on the disk since the process started (an upgrade).
        if (executable.endsWith(" (deleted)"))
            executable.chop(10);
        return executable.mid(executable.lastIndexOf('/') + 1) == program;
    }
    // Another user's process: its name, as far as the system keeps it.
    const QByteArray name = SmallFile::read((proc + "/comm").constData(), 64).trimmed();
    return name.isEmpty() || program.startsWith(name.left(15));
#else
    Q_UNUSED(pid);
    Q_UNUSED(program);
    return true;
#endif
}

QString processDescription(qint64 pid)
{
    QString name;
#ifdef Q_OS_LINUX
    // The system keeps a process's name to 15 bytes.
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/comm";
    name = QString::fromLocal8Bit(SmallFile::read(path.constData(), 64).trimmed());
#endif
    if (name.isEmpty())
        return QStringLiteral("process %1").arg(pid);
    return processText(name, pid);
}

QString processText(const QString& name, qint64 pid)
{
    return QStringLiteral("%1, process %2").arg(name).arg(pid);
}

} // namespace ProcessTables
