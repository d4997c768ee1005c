#pragma once

#include <QString>
#include <QStringList>

// Where serial programs keep the lock files of a device, and what they call them.
namespace LockPaths
{

// The device a path reaches, its links resolved (/dev/ttyUSB0 for a name under
// /dev/serial/by-id/); the path as given when it reaches nothing.
QString ownDevice(const QString& device);

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3, as Qt and the classic
// programs name them.
QString fileName(const QString& device);

// Whether a lock file for the device can be made at all: its name fits in the 255 bytes a
// file's name may have.
bool nameFits(const QString& device);

// The lock paths of a device, most used first, each folder once by its own path. A device
// reached through a link may be locked under either name: Qt names the file after the path it
// was given, other programs after the device itself.
QStringList forDevice(const QString& device);

} // namespace LockPaths
