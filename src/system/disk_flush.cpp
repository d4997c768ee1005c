#include "disk_flush.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <cerrno>
#include <cstring>
#include <io.h>
#include <sys/stat.h>
#endif

namespace DiskFlush
{

namespace
{

bool failed(QString* reason, int error)
{
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

#ifdef Q_OS_UNIX
// A regular file or folder on a disk; a pipe, a terminal or /dev/full has nothing to flush.
bool onDisk(int descriptor)
{
    struct stat status {
    };
    return ::fstat(descriptor, &status) == 0 &&
           (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

bool flushDescriptor(int descriptor, QString* reason)
{
    if (!onDisk(descriptor))
        return true;
    while (::fsync(descriptor) != 0) {
        // A file system that cannot flush at all (some network ones) has nothing more to give.
        if (errno == EINVAL || errno == ENOTSUP)
            return true;
        if (errno != EINTR)
            return failed(reason, errno);
    }
    return true;
}
#endif

} // namespace

bool flushFile(QFileDevice& file, QString* reason)
{
    if (!file.isOpen())
        return true;
    if (!file.flush()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    return flushDescriptor(file.handle(), reason);
#elif defined(Q_OS_WIN)
    // Only a file on a disk has anything to commit: standard output may be a pipe or a console.
    struct _stat64 status {
    };
    if (::_fstat64(file.handle(), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return true;
    return ::_commit(file.handle()) == 0 || failed(reason, errno);
#else
    return true;
#endif
}

bool flushFolderOf(const QString& path, QString* reason)
{
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return failed(reason, errno);
    const bool flushed = flushDescriptor(descriptor, reason);
    ::close(descriptor);
    return flushed;
#else
    // Elsewhere the system keeps a folder's entries with the file's own data.
    Q_UNUSED(path);
    Q_UNUSED(reason);
    return true;
#endif
}

} // namespace DiskFlush
