/*
 * Turns each prompt into lines on the error device and returns a fixed answer at once, so no
 * command ever waits here for input.
 */
#include "console_prompts.h"

#include <QIODevice>

Prompts::Answer ConsolePrompts::message(const QString& text, Buttons buttons, Icon,
                                        const QString& detail, Default)
{
    tell(text);
    if (!detail.isEmpty())
        tell(detail);
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

std::optional<QString> ConsolePrompts::saveFile(const SaveRequest&)
{
    return std::nullopt;
}

std::optional<QString> ConsolePrompts::askText(const QString&, const QString&)
{
    return std::nullopt;
}

void ConsolePrompts::tell(const QString& text)
{
    QString lines = text;
    // Each CR is replaced on its own, so a CR LF pair gives two line breaks.
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    errors_.write(lines.toLocal8Bit() + '\n');
}
