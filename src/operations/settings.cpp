#include "settings.h"

#include "link/reader_exchange.h"
#include "mainwindow/override_cursor.h"
#include "mainwindow/prompts.h"
#include "ui_mainwindow.h"

#include <optional>

namespace
{

// The box lets only digits in from the keyboard, but pasted text reaches it unfiltered: take
// nothing but digits, read as a whole number ("007" is 7). The box holds at most three.
std::optional<int> recordLength(const QString& text)
{
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int length = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        length = length * 10 + (c.unicode() - u'0');
    }
    return length;
}

char flag(const QAbstractButton& on)
{
    return on.isChecked() ? '1' : '0';
}

} // namespace

SettingsOperations::SettingsOperations(Ui::MainWindow& ui, ReaderExchange& exchange,
                                       QObject* parent)
    : QObject(parent), ui_(ui), x_(exchange)
{
    connect(ui_.Command2, &QPushButton::clicked, this,
            [this] { setSwitch(*ui_.Command2, *ui_.Option3, 's'); });
    connect(ui_.Command10, &QPushButton::clicked, this,
            [this] { setSwitch(*ui_.Command10, *ui_.Option10, 'd'); });
    connect(ui_.Command11, &QPushButton::clicked, this,
            [this] { setSwitch(*ui_.Command11, *ui_.Option12, 'y'); });
    connect(ui_.Command7, &QPushButton::clicked, this, &SettingsOperations::setParameters);
    connect(ui_.Command9, &QPushButton::clicked, this, &SettingsOperations::clearReaderData);
}

void SettingsOperations::setSwitch(QAbstractButton& setButton, const QAbstractButton& onOption,
                                   char letter)
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!x_.portSelected())
        return;
    setButton.setEnabled(false);
    if (x_.opencomm()) {
        if (x_.reader_connected()) {
            x_.send(QByteArray(1, letter) + flag(onOption) + '\r');
            x_.clearcomm();
            x_.discardInput();
        } else {
            x_.notconnected();
        }
        x_.closecomm();
    }
    setButton.setEnabled(true);
}

void SettingsOperations::setParameters()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!x_.portSelected())
        return;
    const std::optional<int> length = recordLength(ui_.Text3->text());
    if (!length || *length < 4 || *length > 30) {
        x_.prompts().message(QStringLiteral("Record length must be between 4 and 30"));
        return;
    }
    if (x_.prompts().message(QStringLiteral("This will delete all data in the reader\r"
                                            "Do you wish to continue?"),
                             Prompts::Buttons::YesNo,
                             Prompts::Icon::Exclamation) != Prompts::Answer::Yes)
        return;
    if (x_.prompts().message(QStringLiteral("RS232 logging will be turned off\r"
                                            "Comma Delimited option will be turned off\r"
                                            "Duplicate Read checking will be turned off"),
                             Prompts::Buttons::OkCancel,
                             Prompts::Icon::Exclamation) != Prompts::Answer::Ok)
        return;
    if (!x_.connectReader())
        return;
    x_.send('\\' + QByteArray::number(*length).rightJustified(3, '0') + flag(*ui_.Check1) +
            flag(*ui_.Check3) + flag(*ui_.Check5) + '\r');
    x_.clearcomm();
    x_.discardInput();
    x_.closecomm();
    x_.prompts().message(QStringLiteral("Parameters have been set"));
}

void SettingsOperations::clearReaderData()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!x_.portSelected() || !x_.connectReader())
        return;
    x_.send(QByteArrayLiteral("cl\r"));
    x_.clearcomm();
    x_.discardInput();
    x_.closecomm();
    x_.prompts().message(QStringLiteral("        Reader Data Cleared         "));
}
