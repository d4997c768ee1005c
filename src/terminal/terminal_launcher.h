#pragma once

#include <QObject>
#include <QPointer>

class Prompts;
class ReaderExchange;
class SerialPort;
class Term;
class QWidget;

// "Terminal Mode" (Command12): opens the terminal window beside the main window, or brings the
// open one forward. Closing the main window closes the terminal too, so its port is released
// and the program ends.
class TerminalLauncher : public QObject
{
    Q_OBJECT
public:
    // Without prompts each terminal tells the user through real boxes over its own window.
    TerminalLauncher(SerialPort& comm, ReaderExchange& exchange, Prompts* prompts,
                     QWidget& mainWindow);
    ~TerminalLauncher() override;

    // The terminal window while it is open.
    Term* term() const;
    // Opens the terminal window, or brings the open one forward.
    void open();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SerialPort& comm_;
    ReaderExchange& exchange_;
    Prompts* prompts_;
    QWidget& mainWindow_;
    QPointer<Term> term_;
};
