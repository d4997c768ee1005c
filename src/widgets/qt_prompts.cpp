#include "qt_prompts.h"

#include "override_cursor.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

namespace
{

// The title of every box: the program's name, set on the box itself. It is not the
// application's display name, which the X11 and Wayland platforms would append to every
// window's caption.
QString boxTitle()
{
    return QStringLiteral("ZR Utility");
}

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

QString withLineBreaks(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

Prompts::Answer QtPrompts::message(const QString& text, Buttons buttons, Icon icon,
                                   const QString& detail, Default defaultButton)
{
    const OverrideCursor pointer(Qt::ArrowCursor);
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    boxTitle(), withLineBreaks(text), standardButtons(buttons), parent_);
    box.setInformativeText(withLineBreaks(detail));
    const bool second = defaultButton == Default::Second;
    switch (buttons) {
    case Buttons::YesNo:
        box.setDefaultButton(second ? QMessageBox::No : QMessageBox::Yes);
        break;
    case Buttons::OkCancel:
        box.setDefaultButton(second ? QMessageBox::Cancel : QMessageBox::Ok);
        break;
    case Buttons::Ok:
        box.setDefaultButton(QMessageBox::Ok);
        break;
    }
    // Escape on an OK-only box closes it as OK; on the choices it answers No or Cancel.
    return answerFor(box.exec());
}

QString QtPrompts::qtNameFilter(const QString& filter)
{
    QStringList filters;
    const QStringList parts = filter.split(QLatin1Char('|'));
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
    const OverrideCursor pointer(Qt::ArrowCursor);
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultExt);
    dialog.setNameFilter(qtNameFilter(request.filter));
    dialog.selectFile(request.fileName);
    // The dialog never asks before replacing: a desktop's own dialog asks about the name as
    // typed, before the default extension is added. The caller asks about the final path.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtPrompts::askText(const QString& question, const QString& initial)
{
    const OverrideCursor pointer(Qt::ArrowCursor);
    bool accepted = false;
    const QString text = QInputDialog::getText(parent_, boxTitle(), withLineBreaks(question),
                                               QLineEdit::Normal, initial, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

Prompts& promptsOrOwn(Prompts* given, std::unique_ptr<Prompts>& own, QWidget* window)
{
    if (given)
        return *given;
    own = std::make_unique<QtPrompts>(window);
    return *own;
}
