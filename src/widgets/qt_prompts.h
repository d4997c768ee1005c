#pragma once

#include "prompts/prompts.h"

#include <memory>

class QWidget;

// Prompts as the user sees them: QMessageBox and QFileDialog over the given window.
class QtPrompts : public Prompts
{
public:
    explicit QtPrompts(QWidget* parent) : parent_(parent) {}

    Answer message(const QString& text, Buttons buttons, Icon icon, const QString& detail,
                   Default defaultButton) override;
    std::optional<QString> saveFile(const SaveRequest& request) override;
    std::optional<QString> askText(const QString& question, const QString& initial) override;

    // "Text (*.txt)|*.txt" -> "Text (*.txt)": the description already names the pattern.
    static QString qtNameFilter(const QString& filter);

private:
    QWidget* parent_;
};

// The prompts a window was given, or (when none were, as in the program itself) real boxes over
// that window, kept in `own`.
Prompts& promptsOrOwn(Prompts* given, std::unique_ptr<Prompts>& own, QWidget* window);
