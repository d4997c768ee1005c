#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the system tells about who may use a serial device, found without opening it.
namespace DeviceAccess
{

// The program that holds the device's lock file, as "name, process 1234", when a live one
// does. Qt's serial port and the classic serial programs leave such a file (LCK..ttyUSB0) in
// one of the system's lock folders while they have the device open.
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
