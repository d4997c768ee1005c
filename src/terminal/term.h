#pragma once

#include <QByteArray>
#include <QWidget>
#include <memory>

namespace Ui
{
class Term;
}
class Prompts;
class ReaderBox;
class ReaderExchange;
class ReceivePoll;
class SerialPort;

// The terminal window "Term": a raw view of the serial line. Every character typed into the
// upper box (Text1) goes to the reader at once and is echoed there in caret form; everything
// the reader sends is appended to the lower box (Text3), and to a log file when one is open. It
// borrows the main window's serial component and holds the port from load until it is closed.
class Term : public QWidget
{
    Q_OBJECT
public:
    // What the user is told when the port goes away while the terminal holds it.
    static const QString lostText;

    // The terminal opens and closes the port through the exchange's opencomm and closecomm,
    // and otherwise talks to the serial component itself. Without prompts it tells the user
    // through real boxes over its own window.
    Term(SerialPort& comm, ReaderExchange& exchange, Prompts* prompts = nullptr,
         QWidget* parent = nullptr);
    ~Term() override;

    // Opens the port and starts the receive poll. When the port cannot be opened (the user
    // has been told) the window still echoes what is typed, but sends and reads nothing.
    void load();
    bool holdsPort() const { return holdsPort_; }
    // Shows the window in front and active, with the focus in the typing box, so the next key
    // typed goes to the reader.
    void bringForward();
    // The "Reader" box: what arrives, its log and its context menu.
    ReaderBox& readerBox() const { return *readerBox_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void unload();
    void onTyped(const QByteArray& bytes);
    void onLost();

    std::unique_ptr<Ui::Term> ui_;
    SerialPort& comm1_;
    ReaderExchange& exchange_;
    std::unique_ptr<Prompts> ownPrompts_;
    Prompts& prompts_;
    ReceivePoll* timer1_;
    ReaderBox* readerBox_;
    bool holdsPort_ = false;
};
