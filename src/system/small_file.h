#pragma once

#include <QByteArray>
#include <QtGlobal>

// A bounded read of a small file that others write: a lock file anyone may put in the lock
// folders, a table of /proc whose size grows with what every process does. No more than the
// limit is ever read, whatever the file holds. Unix only.
namespace SmallFile
{

#ifdef Q_OS_UNIX
// At most `limit` bytes from the start of an open file, its offset left where it was.
QByteArray firstBytes(int descriptor, qsizetype limit);

// At most `limit` bytes of the regular file at `path`, opened without following a link at the
// name and without waiting; nothing when it cannot be opened.
QByteArray read(const char* path, qsizetype limit);
#endif

} // namespace SmallFile
