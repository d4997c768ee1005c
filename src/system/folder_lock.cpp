#include "folder_lock.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include "shown_path.h"
#include "system_words.h"
#include "untrusted_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

FolderLock::FolderLock(const QString& lockFile) : path_(lockFile) {}

FolderLock::~FolderLock()
{
#ifdef Q_OS_UNIX
    if (descriptor_ >= 0)
        ::close(descriptor_);
#endif
#ifdef Q_OS_WIN
    if (handle_ != nullptr)
        CloseHandle(handle_);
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
        if (errno != EINTR) {
            reason_ = SystemWords::forError(errno);
            return Attempt::Failed;
        }
    }
    return Attempt::Held;
#elif defined(Q_OS_WIN)
    // LockFileEx, as flock elsewhere: a program that ends in any way holds it no more. A link
    // put at the name is opened as itself, not followed.
    if (handle_ == nullptr) {
        const std::wstring path = path_.toStdWString();
        HANDLE opened =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            reason_ =
                QStringLiteral("The lock file cannot be made (error %1).").arg(GetLastError());
            return Attempt::Failed;
        }
        if (GetFileType(opened) != FILE_TYPE_DISK) {
            CloseHandle(opened);
            reason_ = QStringLiteral("The lock file is no regular file.");
            return Attempt::Failed;
        }
        handle_ = opened;
    }
    OVERLAPPED whole{};
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole))
        return Attempt::Held;
    if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING)
        return Attempt::Busy;
    reason_ = QStringLiteral("The lock file cannot be locked (error %1).").arg(GetLastError());
    return Attempt::Failed;
#endif
}
