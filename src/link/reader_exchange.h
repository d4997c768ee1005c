#pragma once

#include "outcome.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <functional>

class Prompts;
class QTimer;
class SerialPort;

// The routines through which every reader operation talks to the reader: open the selected
// port, prove a reader answers, collect a reply, drain input, close, and the two standard
// failure messages. Operations wrap their own commands in the same frame:
//     if (!x.portSelected()) return;       // port guard
//     if (!x.connectReader()) return;      // opencomm + reader_connected
//     ... own commands ...
//     x.closecomm();
class ReaderExchange : public QObject
{
    Q_OBJECT
public:
    // isSelected(n) tells whether the option button of port n is selected.
    ReaderExchange(SerialPort& comm, Prompts& prompts, QTimer& replyTimer,
                   std::function<bool(int port)> isSelected, QObject* parent = nullptr);

    bool opencomm();
    bool reader_connected();
    void clearcomm();
    void closecomm();
    bool getinput(QByteArray& datastr, int numchars, int timeout);
    void notconnected();
    void commerror();

    // The port guard: false, after telling the user, when no port is selected.
    bool portSelected();
    // opencomm, then reader_connected; when no reader answers: notconnected and closecomm.
    Outcome openReader();
    bool connectReader() { return openReader() == Outcome::Done; }
    // The frame's first steps: the port guard, then openReader.
    Outcome startFrame();
    // One command (or any bytes) in one write.
    void send(const QByteArray& bytes);
    // Drops every received byte still waiting in one step.
    void discardInput();
    // The identification and identifier operations accept a reply that completed or that
    // brought at least three characters. (The upload is stricter: it writes whole records only.)
    static bool usable(bool complete, const QByteArray& reply)
    {
        return complete || reply.size() >= 3;
    }

    SerialPort& comm() { return comm_; }
    Prompts& prompts() { return prompts_; }

    QByteArray replystr;
    qint16 tickcount = 0;

private:
    bool waitForCharacter(bool firstOfReply);

    static constexpr qint64 eventSliceNs = 1000000;

    SerialPort& comm_;
    Prompts& prompts_;
    QTimer& timer1_;
    std::function<bool(int)> isSelected_;
    QElapsedTimer eventsRun_; // since the window last ran inside a wait
};
