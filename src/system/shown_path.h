#pragma once

#include <QByteArray>
#include <QString>

// A path, or any text a user or the disk gave, as a message shows it: every control character
// escaped ("\x1B"), so that a name can neither move the cursor, ring the bell nor rub out the
// line it stands in, and so is a byte that is no character (see UndecodedBytes); a path with
// the system's own separators.
QString escapedControls(const QString& text);
QString shownPath(const QString& path);

// The most of a reader's answer that a message shows: more than any line a reader sends.
constexpr qsizetype shownReaderBytes = 200;

// Bytes the reader sent, as a message shows them: one character a byte (Latin-1, so that an
// "é" stays one), control characters escaped as above, and an answer longer than any reader's
// line cut after its first shownReaderBytes bytes, with a mark that says how many came.
QString shownReaderText(const QByteArray& bytes);

// The most of another program's words (a database server's, a driver's) that a message shows.
constexpr qsizetype shownTheirCharacters = 400;

// Another program's words inside one of ours, marked as theirs ("PostgreSQL says: ..."), on
// one line, control characters escaped and a long text cut with a mark that says how long it
// was.
QString theirWords(const QString& who, const QString& text);
