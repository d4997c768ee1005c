#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the system tells about who may use a serial device, found without opening it.
namespace DeviceAccess
{

// Who keeps a device from this program.
struct Hold {
    QString holder;   // "picocom, process 1234"; empty when the system does not name it
    QString lockFile; // the lock file that keeps the device, where one does
    // The lock file's path holds something that is not a lock file (a pipe, a link, a device,
    // a folder): no program following the conventions can take the device while it is there.
    bool notALockFile = false;
};

// What to do with a lock file that holds nothing: left for whoever looks next, or removed as
// Qt removes a stale one, for the port to be taken.
enum class StaleLocks { Keep, Remove };

// Who keeps the device from others, when anyone does. Serial programs keep off each other's
// ports by three conventions, and each counts here:
// - a lock file (LCK..ttyUSB0) in one of the system's lock folders, in Qt's format or the
//   classic one, naming a process that runs (a file whose process is gone holds nothing);
// - an flock on the device (picocom, flock(1));
// - the device open in another process, for a program that keeps no lock at all.
// TIOCEXCL, the fourth, cannot be seen from outside, and root passes it anyway.
// A lock file that names nobody (empty, cut short, garbled) is being written while its writer
// holds an flock on it or for a moment after it was made (lockFileMomentMs): this looks again
// until then. Later it holds nothing, like the file of a process that is gone. A lock path
// that is not a regular file keeps the device (notALockFile). Waits a moment and a tenth of a
// second at most, whatever the lock folders hold.
std::optional<Hold> holder(const QString& device, StaleLocks stale = StaleLocks::Keep);

// The holder of a device that another program has just been seen to keep: Qt makes its lock
// file, locks it, writes it and only then opens the device, so a program taking the port this
// very moment may not be named yet. Looks again for a tenth of a second; then names the lock
// file alone where there is one.
Hold holderOfBusyDevice(const QString& device);

// How long a lock file that names nobody counts as being written after it was made. Qt writes
// its file within microseconds of making it, and holds an flock on it from the start; the
// classic programs write it in one call.
constexpr int lockFileMomentMs = 1000;

// The holder a lock file's contents name: its process id on the first line (Qt writes the
// program's name on the second; the classic programs write the id alone, and the name is
// then the system's name for that process). Nothing when the process no longer runs.
std::optional<QString> holderNamedIn(const QByteArray& lockFile);

// Whether this user may read and write the device as far as the access rights go.
bool accessAllowed(const QString& device);

// The group that owns the device, and whether this user is a member of it already.
struct Ownership {
    QString group;
    bool member = false;
};
Ownership ownership(const QString& device);

} // namespace DeviceAccess
