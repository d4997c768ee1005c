#include "reader_box.h"

#include "prompts/file_to_write.h"
#include "prompts/prompts.h"
#include "system/shown_path.h"
#include "system/untrusted_file.h"
#include "terminal_box.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>
#include <memory>

namespace
{

Prompts::SaveRequest logRequest()
{
    return {QStringLiteral("log"), QStringLiteral("reader.log"),
            QStringLiteral("Log (*.log)|*.log|All files (*)|*")};
}

Prompts::SaveRequest saveAsRequest()
{
    return {QStringLiteral("txt"), QStringLiteral("reader.txt"),
            QStringLiteral("Text (*.txt)|*.txt")};
}

// The box's text as it is shown, one LF after each line but the last. Block by block: the
// document's plain text would turn a no-break space (byte 0xA0) into a space.
QByteArray shownText(const QPlainTextEdit& box)
{
    QString text;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        if (block != box.document()->begin())
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text.toUtf8();
}

} // namespace

ReaderBox::ReaderBox(QPlainTextEdit& text3, Prompts& prompts, QObject* parent)
    : QObject(parent), box_(text3), prompts_(prompts)
{
    box_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&box_, &QWidget::customContextMenuRequested, this, &ReaderBox::showMenu);
}

void ReaderBox::receive(const QByteArray& bytes)
{
    // Into the file before onto the screen, so nothing shown is missing from the log.
    const bool logFailed = log_.isOpen() && !log_.append(bytes);
    TerminalBox::showReceived(box_, bytes);
    if (!logFailed)
        return;
    // Closed before the user is told: the box waits for them while more bytes arrive.
    const QString path = log_.path();
    const QString reason = log_.errorString();
    log_.close();
    tellFailure(QStringLiteral("Logging stopped"), QStringLiteral("Cannot write "), path, reason);
}

void ReaderBox::setLineOpen(bool open)
{
    lineOpen_ = open;
    if (!open)
        stopLogging();
}

QMenu* ReaderBox::createMenu()
{
    QMenu* menu = box_.createStandardContextMenu();
    menu->addSeparator();
    if (log_.isOpen()) {
        menu->addAction(QStringLiteral("&Stop Logging"), this, &ReaderBox::stopLogging);
    } else {
        QAction* logEntry =
            menu->addAction(QStringLiteral("&Log to File..."), this, &ReaderBox::logToFile);
        logEntry->setEnabled(lineOpen_);
    }
    const bool empty = box_.document()->isEmpty();
    menu->addAction(QStringLiteral("Save &As..."), this, &ReaderBox::saveAs)->setEnabled(!empty);
    menu->addAction(QStringLiteral("Cl&ear"), this, &ReaderBox::clear)->setEnabled(!empty);
    return menu;
}

void ReaderBox::showMenu(const QPoint& at)
{
    const std::unique_ptr<QMenu> menu(createMenu());
    menu->exec(box_.viewport()->mapToGlobal(at));
}

void ReaderBox::logToFile()
{
    const std::optional<QString> chosen = chooseFileToWrite(prompts_, logRequest());
    // The line may have gone while the dialog was open: a log then has nothing to keep.
    if (!chosen || !lineOpen_ || log_.isOpen())
        return;
    if (!log_.open(*chosen)) {
        const QString reason = log_.errorString();
        log_.close();
        tellFailure(QStringLiteral("Logging did not start"), QStringLiteral("Cannot create "),
                    *chosen, reason);
    }
}

void ReaderBox::stopLogging()
{
    log_.close();
}

void ReaderBox::saveAs()
{
    const std::optional<QString> chosen = chooseFileToWrite(prompts_, saveAsRequest());
    if (!chosen)
        return;
    // A pipe or a device at the name (or a link to one) is no file to replace: the save would
    // put a file in its place.
    if (const QString notAFile = UntrustedFile::whyNotAFile(*chosen); !notAFile.isEmpty()) {
        tellFailure(QStringLiteral("The Reader box was not saved"), QStringLiteral("Cannot write "),
                    *chosen, notAFile);
        return;
    }
    // Written aside and put in place whole: a failed save leaves a file already there as it was.
    QSaveFile file(*chosen);
    const QByteArray text = shownText(box_);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return;
    tellFailure(QStringLiteral("The Reader box was not saved"), QStringLiteral("Cannot write "),
                *chosen, file.errorString());
}

void ReaderBox::clear()
{
    box_.clear();
}

void ReaderBox::tellFailure(const QString& what, const QString& action, const QString& path,
                            const QString& reason)
{
    prompts_.message(what + '\r' + action + shownPath(path) + '\r' + reason, Prompts::Buttons::Ok,
                     Prompts::Icon::Exclamation);
}
