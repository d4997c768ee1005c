#pragma once

#include <QByteArray>
#include <QString>

// Text the system hands over as bytes (a command line's arguments) that may not all be UTF-8,
// the encoding Qt gives file names here. A byte that is not part of a valid character is kept
// as a character of its own, U+DC80 plus the byte (a lone surrogate, which no valid text
// holds), so it is told rather than turned into U+FFFD and a file made under another name.
namespace UndecodedBytes
{

QString decoded(const QByteArray& bytes);

// Whether `text` holds such a byte.
bool held(const QString& text);

// The byte such a character stands for, or -1 for any other character.
int byteOf(QChar c);

} // namespace UndecodedBytes
