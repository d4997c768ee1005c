#pragma once

#include <QString>
#include <optional>

// Who keeps a serial device from this program, found without opening it.
namespace PortHolders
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
//   classic one, naming a holder that is still there (see LockJudge);
// - an flock on the device (picocom, flock(1));
// - the device open in another process, for a program that keeps no lock at all.
// TIOCEXCL, the fourth, cannot be seen from outside, and root passes it anyway.
// A lock file being written is looked at again until it names somebody or its moment has
// passed. A lock path that is not a regular file keeps the device (notALockFile). Waits a
// moment and a tenth of a second at most, whatever the lock folders hold.
std::optional<Hold> holder(const QString& device, StaleLocks stale = StaleLocks::Keep);

// The holder of a device that another program has just been seen to keep: Qt makes its lock
// file, locks it, writes it and only then opens the device, so a program taking the port this
// very moment may not be named yet. Looks again for a tenth of a second; then names the lock
// file alone where there is one.
Hold holderOfBusyDevice(const QString& device);

} // namespace PortHolders
