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
    // The button that Enter presses.
    enum class Default { First, Second };

    // What the upload asks of the save dialog.
    struct SaveRequest {
        QString defaultExt; // added to a name typed without an extension
        QString fileName;   // the proposed name
        QString filter;     // "Description (*.ext)|*.ext"
        // Ask before an existing file is replaced (chooseFileToWrite asks, not the dialog).
        bool confirmOverwrite = true;
    };

    virtual ~Prompts() = default;

    // The first button (OK or Yes) is the default unless a question that could lose the
    // user's work asks for the second (No or Cancel). The detail, when given, is shown under
    // the text in smaller print: what was tried and why it failed.
    virtual Answer message(const QString& text, Buttons buttons = Buttons::Ok,
                           Icon icon = Icon::None, const QString& detail = QString(),
                           Default defaultButton = Default::First) = 0;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> saveFile(const SaveRequest& request) = 0;
    // A line of text typed by the user, starting from `initial`; nothing when cancelled.
    virtual std::optional<QString> askText(const QString& question, const QString& initial) = 0;
};
