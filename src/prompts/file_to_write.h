#pragma once

#include "prompts.h"

#include <QString>
#include <optional>

// The file a save dialog's choice will actually write: the path with the default extension
// added when its name has none ("data" -> "data.txt"), as the dialog itself does.
QString withDefaultExtension(const QString& path, const QString& extension);

// "<path> already exists." CR "Do you want to replace it?"
QString replaceQuestion(const QString& path);

// Shows the save dialog and returns the file to write, or nothing when the user cancelled.
// When the request asks for it, replacing an existing file is asked about once, by name,
// about the file that will be written: a desktop's own dialog asks about the name as typed,
// before the extension is added, so it is never left to ask. "No", the default, brings the
// dialog back.
std::optional<QString> chooseFileToWrite(Prompts& prompts, const Prompts::SaveRequest& request);
