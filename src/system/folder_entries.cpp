/*
 * Lists the names in a folder, with the system's directory calls on Unix and with QDir elsewhere.
 * On Unix the names gather in a local list that is returned only when the end was reached without
 * an error.
 */
#include "folder_entries.h"

#include "system_words.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#else
#include <QDir>
#include <QFileInfo>
#endif

namespace FolderEntries
{

std::optional<QStringList> names(const QString& folder, QString* reason)
{
#ifdef Q_OS_UNIX
    const int descriptor = ::open(QFile::encodeName(folder).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    DIR* listing = descriptor >= 0 ? ::fdopendir(descriptor) : nullptr;
    if (!listing) {
        *reason = SystemWords::forError(errno);
        // fdopendir() owns the descriptor only once it succeeds; until then closing it is left to
        // us.
        if (descriptor >= 0)
            ::close(descriptor);
        return std::nullopt;
    }
    QStringList found;
    for (;;) {
        // readdir() returns null both at the end and on an error, and only an error sets errno, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            found << QFile::decodeName(name);
    }
    // Kept before closedir(), which may change errno.
    const int error = errno;
    ::closedir(listing);
    if (error == 0)
        return found;
    *reason = SystemWords::forError(error);
    return std::nullopt;
#else
    // entryList() would give an empty list for an unreadable folder, with no error.
    if (!QFileInfo(folder).isReadable()) {
        *reason = QStringLiteral("Permission denied");
        return std::nullopt;
    }
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
#endif
}

} // namespace FolderEntries
