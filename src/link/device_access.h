#pragma once

#include <QString>

// Who may use a serial device as far as the system's access rights go, found without opening
// it.
namespace DeviceAccess
{

// Whether this user may read and write the device as far as the access rights go.
bool accessAllowed(const QString& device);

// The group that owns the device, and whether this user is a member of it already.
struct Ownership {
    QString group;
    bool member = false;
};
Ownership ownership(const QString& device);

} // namespace DeviceAccess
