#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The names a folder holds, read whole or not at all: a folder that the user may pass through
// but not list (mode 0711) is told as such, not taken for an empty one.
namespace FolderEntries
{

// Every name in `folder` but "." and "..", in no particular order; nothing, with `reason` in
// the system's words, when the folder cannot be read to its end.
std::optional<QStringList> names(const QString& folder, QString* reason);

} // namespace FolderEntries
