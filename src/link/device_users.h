#pragma once

#include <QString>
#include <optional>

// Who else is using a file, as the system's process tables tell it, without opening the file.
// Linux shows this in /proc; elsewhere nothing is found. A process id of 0 or less stands for a
// holder the system does not name (another pid namespace, a lock of an open file description).
namespace DeviceUsers
{

// The process holding an flock on the file (picocom and flock(1) take one on a serial device;
// Qt takes one on its lock files), from the system's table of locks.
std::optional<qint64> flockHolder(const QString& path);

// A process that has the device open, found as fuser finds it: through every process's open
// descriptors, where the system lets this user look. The process holding a pseudo-terminal's
// master side is the far end of that line, not a user of the port, and does not count.
std::optional<qint64> openedBy(const QString& device);

// "picocom, process 1234": the system's name for the process, or "process 1234" alone.
QString processDescription(qint64 pid);

} // namespace DeviceUsers
