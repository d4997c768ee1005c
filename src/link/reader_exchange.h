#pragma once

#include "line_ends.h"
#include "outcome.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <optional>
#include <utility>

class Prompts;
class QTimer;
class SerialPort;

// The routines through which every reader operation talks to the reader: open the selected
// port, prove a reader answers, collect a reply, drain input, close, and the two standard
// failure messages. Operations wrap their own commands in the same frame:
//     if (const Outcome opened = x.startFrame(); opened != Outcome::Done)
//         return opened;                   // port guard, opencomm, reader_connected
//     ... own commands ...
//     x.closecomm();
class ReaderExchange : public QObject
{
    Q_OBJECT
public:
    // isSelected(n) tells whether the option button of port n is selected.
    ReaderExchange(SerialPort& comm, Prompts& prompts, QTimer& replyTimer,
                   std::function<bool(int port)> isSelected, QObject* parent = nullptr);

    // Opens the selected port at 9600,N,8,1; tells the user and returns false when it won't.
    bool opencomm();
    // Asks "V": true when a complete answer came within 100 ms a character.
    bool reader_connected();
    // Reads the waiting bytes one by one and drops them (see discardInput for all at once).
    void clearcomm();
    // How many characters clearcomm dropped since this was last asked: bytes that came with no
    // command to answer. The LF that ends a reader's CR LF line is none of them.
    qint64 takeDroppedCount() { return std::exchange(dropped_, 0); }
    void closecomm();
    // Collects one reply into datastr: up to a CR (dropped) or numchars characters; false when
    // the line stays silent for `timeout` ms before either, datastr keeping what came.
    bool getinput(QByteArray& datastr, int numchars, int timeout);
    void notconnected();
    void commerror();

    // The port guard: false, after telling the user, when no port is selected.
    bool portSelected();
    // opencomm, then reader_connected; when no reader answers: notconnected and closecomm.
    Outcome openReader();
    // The frame's first steps: the port guard, then openReader.
    Outcome startFrame();
    // One command (or any bytes) in one write.
    void send(const QByteArray& bytes);
    // Drops every received byte still waiting in one step.
    void discardInput();
    // Lets the answers to the commands just sent come in before they are cleared or the port
    // closes: returns once a CR has come for each of them, once the line has been silent for
    // one reply interval, when `stop` says so, or after 2 s or 1,000 bytes of a line that never
    // sends a CR. What comes meanwhile is taken off the line and dropped.
    void letAnswersArrive(int commands, const std::function<bool()>& stop = {});
    // The identification and identifier operations accept a reply that completed or that
    // brought at least three characters. (The upload is stricter: it writes whole records only.)
    static bool usable(bool complete, const QByteArray& reply)
    {
        return complete || reply.size() >= 3;
    }

    // The reply that getinput's callers collect into and read the text of.
    QByteArray replystr;

private:
    // Waits until a character is there (true), or the reply timer ticks or `stop` says so.
    bool waitForCharacter(bool firstOfReply, const std::function<bool()>& stop = {});
    bool byteWaiting();
    // The oldest waiting byte (those held back first), or nothing when the port gave none.
    std::optional<char> takeByte();
    // After the CR of a reply that began with an unsure LF: does an LF follow within one
    // interval? A byte that is not one stays waiting.
    bool lfFollows();

    static constexpr qint64 eventSliceNs = 1000000;
    static constexpr int answerIntervalMs = 250;
    // A line that streams without CR while answers are let in is given up on after these.
    static constexpr int answerLimitMs = 2000;
    static constexpr int answerLimitBytes = 1000;

    SerialPort& comm_;
    Prompts& prompts_;
    QTimer& timer1_;
    // Ticks of the reply timer since the current character wait began; one ends the wait.
    qint16 tickcount_ = 0;
    std::function<bool(int)> isSelected_;
    QElapsedTimer eventsRun_; // since the window last ran inside a wait
    LineEnds lineEnds_;
    QByteArray heldBack_; // taken off the port, still waiting as far as callers know
    qint64 dropped_ = 0;
};
