#include "device_users.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace DeviceUsers
{

namespace
{

#ifdef Q_OS_LINUX

QByteArray readProcFile(const QByteArray& path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool isNumber(const char* text)
{
    if (*text == '\0')
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

// /dev/pts/3 is pseudo-terminal 3; anything else is no pseudo-terminal (-1).
int pseudoTerminalIndex(const QByteArray& device)
{
    static const QByteArray folder("/dev/pts/");
    if (!device.startsWith(folder) || !isNumber(device.constData() + folder.size()))
        return -1;
    return device.mid(folder.size()).toInt();
}

// Whether the descriptor is the master side of pseudo-terminal `index`.
bool isMasterOf(const char* fdinfo, int index)
{
    for (const QByteArray& line : readProcFile(fdinfo).split('\n')) {
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed().toInt() == index;
    }
    return false;
}

// How one process uses the device: has it open, and holds the master side of the
// pseudo-terminal it is (only looked for when `ptyIndex` is one).
struct ProcessUse {
    bool opened = false;
    bool holdsMaster = false;
};

ProcessUse useBy(const char* pid, const QByteArray& device, int ptyIndex)
{
    ProcessUse use;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/fd", pid);
    // Another user's process is not shown to this one: nothing to tell there.
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return use;
    DIR* descriptors = ::fdopendir(folder);
    if (!descriptors) {
        ::close(folder);
        return use;
    }
    char target[256];
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t length = ::readlinkat(folder, entry->d_name, target, sizeof target);
        if (length <= 0 || length == ssize_t(sizeof target))
            continue;
        const QByteArray link = QByteArray::fromRawData(target, int(length));
        if (link == device) {
            use.opened = true;
        } else if (ptyIndex >= 0 && (link == "/dev/ptmx" || link == "/dev/pts/ptmx")) {
            char info[600];
            std::snprintf(info, sizeof info, "/proc/%s/fdinfo/%s", pid, entry->d_name);
            use.holdsMaster = use.holdsMaster || isMasterOf(info, ptyIndex);
        }
    }
    ::closedir(descriptors);
    return use;
}

#endif

} // namespace

std::optional<qint64> flockHolder(const QString& path)
{
#ifdef Q_OS_LINUX
    struct stat status {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1b:4 0 EOF": the holder's id, then the file's
    // filesystem (major:minor, in hex) and inode. A "->" line is a process waiting for a lock.
    const QByteArray lockTable = readProcFile("/proc/locks");
    for (const QByteArray& line : lockTable.split('\n')) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        const QByteArrayList file = fields.at(5).split(':');
        bool ok[3] = {};
        if (file.size() != 3 || file.at(0).toUInt(&ok[0], 16) != major(status.st_dev) ||
            file.at(1).toUInt(&ok[1], 16) != minor(status.st_dev) ||
            file.at(2).toULongLong(&ok[2]) != status.st_ino || !ok[0] || !ok[1] || !ok[2])
            continue;
        return fields.at(4).toLongLong();
    }
#else
    Q_UNUSED(path);
#endif
    return std::nullopt;
}

std::optional<qint64> openedBy(const QString& device)
{
#ifdef Q_OS_LINUX
    // The system names each open file by the path it reached, links followed.
    const QByteArray target = QFile::encodeName(QFileInfo(device).canonicalFilePath());
    if (target.isEmpty())
        return std::nullopt;
    const int ptyIndex = pseudoTerminalIndex(target);
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return std::nullopt;
    std::optional<qint64> holder;
    while (const dirent* entry = ::readdir(processes)) {
        if (!isNumber(entry->d_name))
            continue;
        const ProcessUse use = useBy(entry->d_name, target, ptyIndex);
        if (use.opened && !use.holdsMaster) {
            holder = QByteArray(entry->d_name).toLongLong();
            break;
        }
    }
    ::closedir(processes);
    return holder;
#else
    Q_UNUSED(device);
    return std::nullopt;
#endif
}

QString processDescription(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readAll().trimmed());
    if (name.isEmpty())
        return QStringLiteral("process %1").arg(pid);
    return QStringLiteral("%1, process %2").arg(name).arg(pid);
}

} // namespace DeviceUsers
