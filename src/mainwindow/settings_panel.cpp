/*
 * Turns the state of the window's controls into calls on ReaderSettings, which does the exchange
 * with the reader. Control values are read at the moment of the click, so the panel keeps no copy
 * of them. Storage parameters pass a port check, a range check and two confirmations before
 * anything is handed on.
 */
#include "settings_panel.h"

#include "link/reader_exchange.h"
#include "operations/settings.h"
#include "prompts/prompts.h"
#include "widgets/focus_keeper.h"
#include "widgets/override_cursor.h"

#include <QAbstractButton>
#include <QLineEdit>

SettingsPanel::SettingsPanel(const StorageControls& storage, ReaderExchange& exchange,
                             Prompts& prompts, QObject* parent)
    : QObject(parent), storage_(storage), exchange_(exchange), prompts_(prompts)
{
}

void SettingsPanel::setSwitch(const Switch& group)
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!exchange_.portSelected())
        return;
    // Created after the port check, so without a port the button is left alone; as a named local
    // it lasts until the command returns.
    const FocusKeeper disabled({group.setButton});
    ReaderSettings::setSwitch(exchange_, group.letter, group.onOption->isChecked());
}

void SettingsPanel::setParameters()
{
    // Lives until the method returns, so it spans the message boxes too.
    const OverrideCursor busy(Qt::WaitCursor);
    if (!exchange_.portSelected())
        return;
    const std::optional<int> length = ReaderSettings::recordLength(storage_.text3->text());
    // The empty case is tested first because dereferencing an empty optional is undefined.
    if (!length || !ReaderSettings::recordLengthAllowed(*length)) {
        prompts_.message(QString::fromLatin1(ReaderSettings::recordLengthRange));
        return;
    }
    if (prompts_.message(QStringLiteral("This will delete all data in the reader\r"
                                        "Do you wish to continue?"),
                         Prompts::Buttons::YesNo,
                         Prompts::Icon::Exclamation) != Prompts::Answer::Yes)
        return;
    if (prompts_.message(QStringLiteral("RS232 logging will be turned off\r"
                                        "Comma Delimited option will be turned off\r"
                                        "Duplicate Read checking will be turned off"),
                         Prompts::Buttons::OkCancel,
                         Prompts::Icon::Exclamation) != Prompts::Answer::Ok)
        return;
    // Filled by position: time stamping and log ID 2 on with log ID 1 off gives true, false, true
    // after the length. Swapped flags would still compile.
    const ReaderSettings::StorageParameters parameters{*length, storage_.check1->isChecked(),
                                                       storage_.check3->isChecked(),
                                                       storage_.check5->isChecked()};
    if (ReaderSettings::setParameters(exchange_, parameters) == Outcome::Done)
        prompts_.message(QStringLiteral("Parameters have been set"));
}

void SettingsPanel::clearReaderData()
{
    const OverrideCursor busy(Qt::WaitCursor);
    // Any outcome but Done ends here without a box from this panel.
    if (ReaderSettings::clearReaderData(exchange_) == Outcome::Done)
        prompts_.message(QStringLiteral("        Reader Data Cleared         "));
}
