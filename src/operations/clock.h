#pragma once

#include "link/outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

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

// "+", yy, MM, dd, hh, mm, ss, "1", CR, taken from a PC clock text in the layout above.
QByteArray setCommand(const QString& pcClockText);

// readdt: the port guard and opencomm (no reader check), the input emptied, "t", and the answer.
Reading readdt(ReaderExchange& exchange);
// The frame's reader check, then readdt on a freshly opened port.
Reading readDateTime(ReaderExchange& exchange);
// The frame, then the set command built from `pcClockText()` as it reads right then, a pause,
// readdt to read the new time back, and a pause. `connected` runs once a reader has answered,
// before the command goes out (a window disables its clock buttons there).
Reading setDateTime(ReaderExchange& exchange, const std::function<QString()>& pcClockText,
                    const std::function<void()>& connected = {});

} // namespace ReaderClock
