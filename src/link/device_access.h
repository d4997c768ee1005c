#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the system tells about who may use a serial device, found without opening it.
namespace DeviceAccess
{

// The program that keeps the device from others, as "picocom, process 1234", when one does;
// an empty text when the system does not name it. Serial programs keep off each other's
// ports by three conventions, and each counts here:
// - a lock file (LCK..ttyUSB0) in one of the system's lock folders, in Qt's format or the
//   classic one, naming a process that runs (a file whose process is gone holds nothing);
// - an flock on the device (picocom, flock(1));
// - the device open in another process, for a program that keeps no lock at all.
// TIOCEXCL, the fourth, cannot be seen from outside, and root passes it anyway.
std::optional<QString> holder(const QString& device);

// The holder of a device that another program has just been seen to keep: Qt makes its lock
// file, locks it, writes it and only then opens the device, so a program taking the port this
// very moment may not be named yet. Looks again for a tenth of a second before giving up.
std::optional<QString> holderOfBusyDevice(const QString& device);

// The first convention alone: the program that holds the device's lock file, when a live one
// does. Qt's serial port and the classic serial programs leave such a file while they have the
// device open.
std::optional<QString> lockHolder(const QString& device);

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
