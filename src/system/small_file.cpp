/*
 * Reads a file's first bytes into memory, repeating short reads until the limit, the end of the
 * file or an error.
 */
#include "small_file.h"

#ifdef Q_OS_UNIX
#include "untrusted_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace SmallFile
{

QByteArray firstBytes(int descriptor, qsizetype limit)
{
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < limit) {
        // The offset follows length: with a limit of 4096 and 100 bytes read, the next call asks
        // for 3996 at offset 100.
        const ssize_t got =
            ::pread(descriptor, bytes.data() + length, size_t(limit - length), off_t(length));
        if (got < 0 && errno == EINTR)
            continue;
        // An error ends the read as the end of the file does, keeping the bytes already read.
        if (got <= 0)
            break;
        length += got;
    }
    bytes.truncate(length);
    return bytes;
}

QByteArray read(const char* path, qsizetype limit)
{
    const UntrustedFile::Opened opened =
        UntrustedFile::openAt(AT_FDCWD, path, O_RDONLY, UntrustedFile::Links::Refused);
    return opened.file.isOpen() ? firstBytes(opened.file.fd(), limit) : QByteArray();
}

} // namespace SmallFile
#endif
