#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Who else is using a file, as the system's process tables in /proc tell it, without opening
// the file. Linux shows this; elsewhere nothing is found. A process id of 0 or less stands for
// a holder the system does not name (another pid namespace, a lock of an open file
// description).
namespace ProcessTables
{

// A file as the system's table of locks names it: its filesystem's device and its inode.
struct FileId {
    quint32 major = 0;
    quint32 minor = 0;
    quint64 inode = 0;
};
#ifdef Q_OS_UNIX
FileId fileIdOf(const struct stat& status);
#endif

// The process holding an flock on the file (picocom and flock(1) take one on a serial device;
// Qt takes one on its lock files), from the system's table of locks.
std::optional<qint64> flockHolder(const QString& path);
std::optional<qint64> flockHolder(const FileId& file);

// The same from the table's text (/proc/locks), one lock a line:
// "1: FLOCK  ADVISORY  WRITE 1234 00:1b:4 0 EOF". A line of another kind or file, a process
// waiting for a lock ("1: -> FLOCK ..."), or a line that is not whole does not count.
std::optional<qint64> flockHolderIn(const QByteArray& lockTable, const FileId& file);

// A process that has the device open, found as fuser finds it: through every process's open
// descriptors, where the system lets this user look. The process holding a pseudo-terminal's
// master side is the far end of that line, not a user of the port, and does not count.
std::optional<qint64> openedBy(const QString& device);

// Whether process `pid` may be running the program `program` (a name, as Qt's lock files
// write it: the executable's file name). False only when the system shows it runs another:
// its executable's name where this user may see it, else the 15 bytes of its name that the
// system keeps. A process id is reused once its process is gone, by any program.
bool mayRun(qint64 pid, const QByteArray& program);

// "picocom, process 1234": the system's name for the process, or "process 1234" alone.
QString processDescription(qint64 pid);

// "picocom, process 1234" for a name known otherwise (a lock file's).
QString processText(const QString& name, qint64 pid);

} // namespace ProcessTables
