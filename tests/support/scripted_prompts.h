#pragma once

#include "prompts/prompts.h"

#include <QList>
#include <QStringList>
#include <functional>

// Prompts answered by script: records every box and save request, answers from a queue and,
// once the queue is empty, with the first button (OK or Yes), whichever is the default.
class ScriptedPrompts : public Prompts
{
public:
    struct Box {
        QString text;
        Buttons buttons;
        Icon icon;
        QString detail;
        Default defaultButton;
    };

    Answer message(const QString& text, Buttons buttons, Icon icon, const QString& detail,
                   Default defaultButton) override;
    std::optional<QString> saveFile(const SaveRequest& request) override;
    std::optional<QString> askText(const QString& question, const QString& initial) override;

    QStringList texts() const;
    void clear();

    QList<Box> boxes;
    QList<Answer> answers; // the next boxes' answers, in order
    QList<SaveRequest> saveRequests;
    std::optional<QString> savePath; // nothing: the user cancels
    QStringList questions;
    std::optional<QString> typedText; // nothing: the user cancels
    std::function<void()> onMessage;  // runs while a box is "shown"
};
