#pragma once

#include "link/outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class Prompts;
class ReaderExchange;

// The reader's clock: "t" asks for it (yyMMddhhmmss), "+" yyMMddhhmmss "1" sets it.
namespace ReaderClock
{

// What the reader answered to "t": whatever came, even a short or silent answer.
struct Reading {
    Outcome outcome = Outcome::Done;
    QByteArray reply;
};

// "MM/dd/yyyy  hh:mm:ss", 24-hour, every field zero-padded: 20 characters.
QString dateTimeText(const QDateTime& time);

// The reader clock's text in the same layout, built from whatever came of the answer to "t",
// its year read against the PC's year.
QString readerTimeText(const QByteArray& reply, int pcYear);

// The reader's time from a whole answer (twelve digits, the rest ignored), the century taken
// as the one that puts the year nearest `pcYear`; nothing when the answer is not a valid time.
std::optional<QDateTime> readerDateTime(const QByteArray& reply, int pcYear);

// The rules for a program that acts on the reader's time (zr-reader), where the window shows
// whatever came.

// The reader's time from its answer to "t" as a value to act on: a whole, valid date and
// time. Nothing, after telling why, when the answer is missing or short (the communication
// error) or is no valid date and time.
std::optional<QDateTime> validTime(const Reading& reading, int pcYear, ReaderExchange& exchange,
                                   Prompts& prompts);

// The reader keeps whole seconds: a PC time set or compared against it is cut to its second.
QDateTime wholeSecond(const QDateTime& time);

// "2026-12-16T18:49:55".
QString isoText(const QDateTime& time);

// How far the reader's clock is from the PC's, in whole seconds, positive when the reader is
// ahead, and whether that is within the seconds allowed either way.
struct Offset {
    qint64 seconds = 0;
    int tolerance = 0;

    bool within() const { return qAbs(seconds) <= tolerance; }
    // Why an offset beyond the tolerance fails.
    QString tooFarText() const;
};
// `pcTime` is the PC's at the moment the reader answered.
Offset offsetFromPc(const QDateTime& readerTime, const QDateTime& pcTime, int tolerance);

// Whether the reader took the time set: its clock read back afterwards (the answer to "t")
// lies within two seconds of the time sent. A reader that ignored the command still answers
// with its old time.
struct TimeSet {
    QDateTime sent;                    // cut to its second
    std::optional<QDateTime> readBack; // the read-back, when it is a valid time
    QByteArray reply;                  // the read-back as it came
    bool taken = false;

    // Why a time not taken fails: both times, or what came instead.
    QString notTakenText() const;
};
TimeSet timeSet(const QDateTime& sent, const QByteArray& readBackReply);

// "+", yy, MM, dd, hh, mm, ss, "1", CR, taken from a PC clock text in the layout above.
QByteArray setCommand(const QString& pcClockText);

// readdt: the port guard and opencomm (no reader check), the input emptied, "t", and the answer.
Reading readdt(ReaderExchange& exchange);
// On a port already open: the input emptied, "t", and the answer, the input emptied again.
Reading askTime(ReaderExchange& exchange);
// The frame's reader check, then readdt on a freshly opened port.
Reading readDateTime(ReaderExchange& exchange);
// The frame, then the set command built from `pcClockText()` as it reads right then, a pause,
// readdt to read the new time back, and a pause. `connected` runs once a reader has answered,
// before the command goes out (a window disables its clock buttons there).
Reading setDateTime(ReaderExchange& exchange, const std::function<QString()>& pcClockText,
                    const std::function<void()>& connected = {});

} // namespace ReaderClock
