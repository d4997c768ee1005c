#pragma once

#include <QObject>

class QAbstractButton;
class Prompts;
class QLineEdit;
class ReaderExchange;

// The window's side of the reader settings groups: the three On/Off switches (RS232 logging,
// duplicate read checking, comma delimited mode), the storage parameters (Command7) with
// their two warnings, and clearing the reader's data (Command9).
class SettingsPanel : public QObject
{
    Q_OBJECT
public:
    // One switch group: its Set button, its "On" option, and the command letter.
    struct Switch {
        QAbstractButton* setButton;
        const QAbstractButton* onOption;
        char letter;
    };
    struct StorageControls {
        const QAbstractButton* check1; // time stamping On
        const QAbstractButton* check3; // log ID 1 On
        const QAbstractButton* check5; // log ID 2 On
        const QLineEdit* text3;        // record length
    };

    SettingsPanel(const StorageControls& storage, ReaderExchange& exchange, Prompts& prompts,
                  QObject* parent = nullptr);

    // Sends the letter with "1" when the group's On option is selected, "0" otherwise; the Set
    // button is disabled meanwhile.
    void setSwitch(const Switch& group);
    void setParameters();
    void clearReaderData();

private:
    StorageControls storage_;
    ReaderExchange& exchange_;
    Prompts& prompts_;
};
