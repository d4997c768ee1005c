#pragma once

#include <QString>

// What the user is told beside "unable to open communications port": the device tried, the
// system's reason and, when the system refused access, the group that owns the device, since
// joining that group is what gives a user the serial ports on Linux. Lines are split by CR.
QString openFailureDetail(const QString& device, const QString& reason, bool accessDenied);
