/*
 * Stands in for the user in tests: each prompt is recorded and answered at once from values the
 * test has set.
 */
#include "scripted_prompts.h"

Prompts::Answer ScriptedPrompts::message(const QString& text, Buttons buttons, Icon icon,
                                         const QString& detail, Default defaultButton)
{
    boxes.append({text, buttons, icon, detail, defaultButton});
    // The box is recorded before the callback and the answer chosen after it, so the callback can
    // inspect the box and still queue its answer.
    if (onMessage)
        onMessage();
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

std::optional<QString> ScriptedPrompts::saveFile(const SaveRequest& request)
{
    saveRequests.append(request);
    return savePath;
}

std::optional<QString> ScriptedPrompts::askText(const QString& question, const QString&)
{
    questions << question;
    return typedText;
}

QStringList ScriptedPrompts::texts() const
{
    QStringList result;
    for (const Box& box : boxes)
        result << box.text;
    return result;
}

void ScriptedPrompts::clear()
{
    boxes.clear();
    answers.clear();
    saveRequests.clear();
}
