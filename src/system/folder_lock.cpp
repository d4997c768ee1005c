#include "folder_lock.h"

#include <QFile>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

FolderLock::FolderLock(const QString& lockFile) : path_(lockFile) {}

FolderLock::~FolderLock()
{
#ifdef Q_OS_UNIX
    if (descriptor_ >= 0)
        ::close(descriptor_);
#endif
}

FolderLock::Attempt FolderLock::tryTake()
{
#ifdef Q_OS_UNIX
    if (descriptor_ < 0) {
        descriptor_ = ::open(QFile::encodeName(path_).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor_ < 0) {
            reason_ = QString::fromLocal8Bit(std::strerror(errno));
            return Attempt::Failed;
        }
    }
    // flock, not a lock file's contents: a program killed while holding it holds it no more.
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Attempt::Busy;
        if (errno != EINTR) {
            reason_ = QString::fromLocal8Bit(std::strerror(errno));
            return Attempt::Failed;
        }
    }
    return Attempt::Held;
#else
    if (!lockFile_)
        lockFile_ = std::make_unique<QLockFile>(path_);
    if (lockFile_->tryLock(0))
        return Attempt::Held;
    if (lockFile_->error() == QLockFile::LockFailedError)
        return Attempt::Busy;
    reason_ = QStringLiteral("The lock file cannot be made.");
    return Attempt::Failed;
#endif
}
