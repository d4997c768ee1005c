#pragma once

#include <QByteArrayView>
#include <QString>

// How the terminal shows a byte. From `printableFrom` up a byte is its own Latin-1 character;
// below it the byte is shown as "^" and the character 64 above it (NUL as ^@, ESC as ^[), and
// a CR also ends the line. The typing box shows a space in caret form, the receive box as is.
namespace Caret
{

constexpr int typedPrintableFrom = 33;
constexpr int receivedPrintableFrom = 32;

// Line breaks in the result are "\n", one per CR.
QString text(QByteArrayView bytes, int printableFrom);

// As above, for lines that hold at most `width` characters (2 or more): a line is broken
// before the character, or the caret pair, that would make it longer, so a pair is never split
// across lines. `column` is the length of the line the text continues; on return it is the
// length of the last line.
QString text(QByteArrayView bytes, int printableFrom, int width, int& column);

} // namespace Caret
