#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

#ifdef Q_OS_UNIX
#include "descriptor.h"

#include <sys/types.h>
#endif

// Files whose names come from a user or from the disk. Whatever stands at the name (a named
// pipe, a device, a folder, a link someone planted) is found out before a byte is read or
// written, and no open waits: a pipe without a writer, or a device, would hold it for ever.
namespace UntrustedFile
{

// A link at the name itself: the user's own choice, followed to the file it names (but never
// to make a file wherever it points), or none of ours to follow, and refused.
enum class Links { Followed, Refused };

// Opens `path` into `file` as QFile::open would with `mode` (WriteOnly and ReadWrite make a
// missing file, Truncate empties it), keeping it only when it is a regular file. False, with
// `reason` naming what stands there or the system's words, when it cannot.
bool open(QFile& file, const QString& path, QIODevice::OpenMode mode, Links links, QString* reason);

// The whole of the regular file at `path`; nothing, with `reason`, when any of it cannot be read.
std::optional<QByteArray> readAll(const QString& path, Links links, QString* reason);

// What stands at `path`, links followed, when it is something other than a regular file ("Not
// a regular file (a named pipe)"); empty when a regular file or nothing is there, or when it
// cannot be looked at (the open that follows tells why). Looks without opening anything.
QString whyNotAFile(const QString& path);

// Why a file could not be written at `path`: something other than a regular file stands there,
// the user may not write it, or its folder cannot take a new one (missing, not a folder, not
// writable, the name too long). Found without changing anything; empty when nothing stands in
// the way.
QString whyNotWritable(const QString& path, Links links);

#ifdef Q_OS_UNIX
// The same at the level of the system.
struct Opened {
    Descriptor file;
    int error = 0;         // the system's error number, when the open failed
    mode_t found = 0;      // the type (S_IFMT) of what stands there, when it is no regular file
    bool dangling = false; // a link to nothing, where a file was to be made through it
    QString reason() const;
};

// Opens `name` (relative to the open folder `folder`, or AT_FDCWD) with open(2)'s `flags`,
// never waiting and never keeping anything but a regular file; the descriptor then blocks as
// usual. O_CREAT makes a missing file exclusively, so never through a link; with O_EXCL too,
// only a new file is taken.
Opened openAt(int folder, const char* name, int flags, Links links, mode_t mode = 0666);

// "Not a regular file (a named pipe)", for the type bits of a file's mode.
QString notAFile(mode_t type);
#endif

} // namespace UntrustedFile
