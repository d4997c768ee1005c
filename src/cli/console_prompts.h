#pragma once

#include "prompts/prompts.h"

class QIODevice;

// Prompts for the command line: every box goes to standard error in the window's own words,
// each CR as a line break, its detail on the lines after. Nothing is asked: the commands that
// would ask were agreed to on the command line (--yes), so a question gets its first answer.
class ConsolePrompts : public Prompts
{
public:
    explicit ConsolePrompts(QIODevice& errors) : errors_(errors) {}

    Answer message(const QString& text, Buttons buttons, Icon icon, const QString& detail,
                   Default defaultButton) override;
    std::optional<QString> saveFile(const SaveRequest& request) override;
    std::optional<QString> askText(const QString& question, const QString& initial) override;

    // Writes one text, each CR as a line break, and ends the line.
    void tell(const QString& text);

private:
    QIODevice& errors_;
};
