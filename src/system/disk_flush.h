#pragma once

#include <QString>

class QFileDevice;

// "Closed" is not "on the disk": the system keeps written data in memory for a while, and a
// power cut loses it. These ask the system to put it on the disk before they return.
namespace DiskFlush
{

// The file's data. A pipe or a terminal has no disk to reach and passes as it is. False, with
// the system's reason in `reason`, when the disk did not take it.
bool flushFile(QFileDevice& file, QString* reason = nullptr);

// The folder holding `path`, so that a file created there is found after a power cut too.
bool flushFolderOf(const QString& path, QString* reason = nullptr);

} // namespace DiskFlush
