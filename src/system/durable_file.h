#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// File changes that survive a crash or a power cut at any moment: each either happened whole
// or, for a replacement, not at all. Each returns false, with the system's reason in `reason`,
// when the disk did not take it.
namespace DurableFile
{

// Replaces the file at `path` with `bytes`: a temporary file beside it, made under a name of
// its own (".new-" and random characters added) and put on the disk, renamed over the old one,
// and the folder put on the disk. After a crash the file holds the old bytes or the new ones,
// never a mixture; a failure leaves no temporary file. Something other than a regular file at
// `path` (a device, a named pipe, a folder, or a link to one) is refused, and stays.
bool replace(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
// The same, the new file given `permissions` whatever the process's umask says (a file that
// another user's program reads).
bool replace(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
             QString* reason = nullptr);

// Adds `bytes` at the end of the file, making it when missing, and puts the file (and a new
// file's folder entry) on the disk before returning. Only a regular file is written: a link at
// the name is not followed.
bool append(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

// Cuts the file back to its first `size` bytes and puts that on the disk. A missing file, or
// one no longer than `size`, is left as it is; a link at the name is not followed.
bool cutBack(const QString& path, qint64 size, QString* reason = nullptr);

} // namespace DurableFile
