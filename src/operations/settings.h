#pragma once

#include <QObject>

namespace Ui
{
class MainWindow;
}
class QAbstractButton;
class ReaderExchange;

// The reader settings groups: the three On/Off switches (RS232 logging, duplicate read
// checking, comma delimited mode), the storage parameters (Command7) and clearing the reader's
// data (Command9). Each sends one command and does not read its answer.
class SettingsOperations : public QObject
{
    Q_OBJECT
public:
    SettingsOperations(Ui::MainWindow& ui, ReaderExchange& exchange, QObject* parent = nullptr);

    // Sends letter + "1" when the group's On option is selected, letter + "0" otherwise.
    void setSwitch(QAbstractButton& setButton, const QAbstractButton& onOption, char letter);
    void setParameters();
    void clearReaderData();

private:
    Ui::MainWindow& ui_;
    ReaderExchange& x_;
};
