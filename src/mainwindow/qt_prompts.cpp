/*
 * Shows the message box and the save dialog behind the Prompts calls, both with parent_ as parent.
 * message() turns the requested button set into Qt's, runs the box and maps the pressed button
 * back to an Answer. saveFile() rewrites the filter in Qt's form, then returns the picked path or
 * nothing. Both wait for the user in a nested event loop, so timers and other events still run
 * meanwhile.
 */
#include "qt_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace
{

QMessageBox::StandardButtons standardButtons(Prompts::Buttons buttons)
{
    switch (buttons) {
    case Prompts::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Prompts::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Prompts::Buttons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// Everything but Yes, No and Cancel counts as Ok, so a button added to standardButtons() needs its
// own case here or it is taken as consent.
Prompts::Answer answerFor(int button)
{
    switch (button) {
    case QMessageBox::Yes:
        return Prompts::Answer::Yes;
    case QMessageBox::No:
        return Prompts::Answer::No;
    case QMessageBox::Cancel:
        return Prompts::Answer::Cancel;
    default:
        return Prompts::Answer::Ok;
    }
}

} // namespace

Prompts::Answer QtPrompts::message(const QString& text, Buttons buttons, Icon icon)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QApplication::applicationDisplayName(), shown, standardButtons(buttons),
                    parent_);
    box.setDefaultButton(buttons == Buttons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
    // Escape on an OK-only box closes it as OK; on the choices it answers No or Cancel.
    return answerFor(box.exec());
}

QString QtPrompts::qtNameFilter(const QString& filter)
{
    QStringList filters;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Takes description and pattern in pairs; an unpaired last part is dropped. "Text|*.txt"
    // becomes "Text (*.txt)", since Qt reads the patterns from the parentheses.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts.at(i);
        const QString patterns = parts.at(i + 1);
        filters << (description.contains(QLatin1Char('(')) ? description
                                                           : description + " (" + patterns + ')');
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<QString> QtPrompts::saveFile(const SaveRequest& request)
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultExt);
    dialog.setNameFilter(qtNameFilter(request.filter));
    dialog.selectFile(request.fileName);
    // Qt's option is the negative of the request's flag.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
