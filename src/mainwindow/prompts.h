#pragma once

#include <QString>
#include <optional>

// Everything that asks the user something or tells them something in a modal box.
// Texts use a single CR as line break.
class Prompts
{
public:
    enum class Buttons { Ok, YesNo, OkCancel };
    enum class Icon { None, Exclamation };
    enum class Answer { Ok, Cancel, Yes, No };

    // What the upload asks of the save dialog.
    struct SaveRequest {
        QString defaultExt; // added to a name typed without an extension
        QString fileName;   // the proposed name
        QString filter;     // "Description (*.ext)|*.ext"
        bool confirmOverwrite = true;
    };

    virtual ~Prompts() = default;

    // The first button (OK or Yes) is the default.
    virtual Answer message(const QString& text, Buttons buttons = Buttons::Ok,
                           Icon icon = Icon::None) = 0;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> saveFile(const SaveRequest& request) = 0;
};
