/*
 * On Linux, points descriptor 2 at a memory file until end() puts the old target back and returns
 * the text. After that kept_ is -1, so the destructor's own end() does nothing.
 */
#include "standard_error_kept.h"

#ifdef Q_OS_LINUX
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

StandardErrorKept::StandardErrorKept()
{
    // A file in memory, never a pipe: a library that writes much would block on a full one.
    kept_ = ::memfd_create("zr-standard-error", MFD_CLOEXEC);
    if (kept_ < 0)
        return;
    std::fflush(stderr);
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || ::dup2(kept_, 2) < 0) {
        ::close(kept_);
        kept_ = -1;
    }
}

StandardErrorKept::~StandardErrorKept()
{
    end();
}

QByteArray StandardErrorKept::end(qsizetype limit)
{
    if (kept_ < 0)
        return {};
    // Text still buffered in stderr must reach the memory file before descriptor 2 is switched
    // back.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    QByteArray written(limit, Qt::Uninitialized);
    // Offset 0 is given because the writes moved the file's own offset.
    const ssize_t got = ::pread(kept_, written.data(), size_t(limit), 0);
    written.resize(got > 0 ? got : 0);
    ::close(kept_);
    kept_ = saved_ = -1;
    return written;
}

#else

StandardErrorKept::StandardErrorKept() = default;

StandardErrorKept::~StandardErrorKept() = default;

QByteArray StandardErrorKept::end(qsizetype)
{
    return {};
}

#endif
