/*
 * Takes an exclusive lock without waiting, with flock() on Unix and QLockFile elsewhere. The first
 * tryTake() opens the lock file and later calls reuse it, so a caller told Busy can call again on
 * the same object. On Unix the lock lasts as long as the descriptor stays open, and the lock file
 * stays in its folder afterwards.
 */
#include "folder_lock.h"

#include <QFile>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include "shown_path.h"
#include "system_words.h"
#include "untrusted_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

FolderLock::FolderLock(const QString& lockFile) : path_(lockFile) {}

// Defined here because lockFile_'s unique_ptr needs the complete QLockFile type to delete it.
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
        // A pipe or a link put at the name is no lock of ours.
        UntrustedFile::Opened opened =
            UntrustedFile::openAt(AT_FDCWD, QFile::encodeName(path_).constData(), O_RDWR | O_CREAT,
                                  UntrustedFile::Links::Refused, 0600);
        if (!opened.file.isOpen()) {
            reason_ = opened.found == 0 ? opened.reason()
                                        : shownPath(path_) + QStringLiteral(": ") + opened.reason();
            return Attempt::Failed;
        }
        descriptor_ = opened.file.release();
    }
    // flock, not a lock file's contents: a program killed while holding it holds it no more.
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Attempt::Busy;
        // A signal that interrupts the call is no answer about the lock, so the loop asks again.
        if (errno != EINTR) {
            reason_ = SystemWords::forError(errno);
            return Attempt::Failed;
        }
    }
    return Attempt::Held;
#else
    if (!lockFile_)
        lockFile_ = std::make_unique<QLockFile>(path_);
    if (lockFile_->tryLock(0))
        return Attempt::Held;
    // LockFailedError means another holder; other errors mean the lock could not be tried.
    if (lockFile_->error() == QLockFile::LockFailedError)
        return Attempt::Busy;
    reason_ = QStringLiteral("The lock file cannot be made.");
    return Attempt::Failed;
#endif
}
