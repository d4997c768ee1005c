#include "settings_panel.h"

#include "link/reader_exchange.h"
#include "operations/settings.h"
#include "override_cursor.h"
#include "prompts/prompts.h"

#include <QAbstractButton>
#include <QLineEdit>

SettingsPanel::SettingsPanel(const StorageControls& storage, ReaderExchange& exchange,
                             QObject* parent)
    : QObject(parent), storage_(storage), exchange_(exchange)
{
}

void SettingsPanel::setSwitch(const Switch& group)
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!exchange_.portSelected())
        return;
    group.setButton->setEnabled(false);
    ReaderSettings::setSwitch(exchange_, group.letter, group.onOption->isChecked());
    group.setButton->setEnabled(true);
}

void SettingsPanel::setParameters()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!exchange_.portSelected())
        return;
    Prompts& prompts = exchange_.prompts();
    const std::optional<int> length = ReaderSettings::recordLength(storage_.text3->text());
    if (!length || !ReaderSettings::recordLengthAllowed(*length)) {
        prompts.message(QString::fromLatin1(ReaderSettings::recordLengthRange));
        return;
    }
    if (prompts.message(QStringLiteral("This will delete all data in the reader\r"
                                       "Do you wish to continue?"),
                        Prompts::Buttons::YesNo,
                        Prompts::Icon::Exclamation) != Prompts::Answer::Yes)
        return;
    if (prompts.message(QStringLiteral("RS232 logging will be turned off\r"
                                       "Comma Delimited option will be turned off\r"
                                       "Duplicate Read checking will be turned off"),
                        Prompts::Buttons::OkCancel,
                        Prompts::Icon::Exclamation) != Prompts::Answer::Ok)
        return;
    const ReaderSettings::StorageParameters parameters{*length, storage_.check1->isChecked(),
                                                       storage_.check3->isChecked(),
                                                       storage_.check5->isChecked()};
    if (ReaderSettings::setParameters(exchange_, parameters) == Outcome::Done)
        prompts.message(QStringLiteral("Parameters have been set"));
}

void SettingsPanel::clearReaderData()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (ReaderSettings::clearReaderData(exchange_) == Outcome::Done)
        exchange_.prompts().message(QStringLiteral("        Reader Data Cleared         "));
}
