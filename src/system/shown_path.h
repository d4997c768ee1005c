#pragma once

#include <QString>

// A path, or any text a user or the disk gave, as a message shows it: every control character
// escaped ("\x1B"), so that a name can neither move the cursor, ring the bell nor rub out the
// line it stands in, and so is a byte that is no character (see UndecodedBytes); a path with
// the system's own separators.
QString escapedControls(const QString& text);
QString shownPath(const QString& path);
