#pragma once

#include <QByteArrayView>
#include <QString>

class QPlainTextEdit;

// The two boxes of the terminal window: what they keep, and how text is added to them.
namespace TerminalBox
{

// Each box keeps at least this many whole lines and drops older ones, so a reader logging for
// hours neither exhausts memory nor slows the window.
constexpr int keptLines = 10000;

// The receive box breaks a line after this many characters, so a reader that never sends CR
// still fills lines that the scrollback can count and drop.
constexpr int lineWidth = 4096;

// Bounds the box's scrollback (the line being written counts as one more) and drops its undo
// history, which would otherwise keep everything ever shown.
void bound(QPlainTextEdit& box);

// Appends text at the end of the box, wherever the user's insertion point is.
void append(QPlainTextEdit& box, const QString& text);

// Moves the insertion point, and with it the view, to the end of the box.
void moveToEnd(QPlainTextEdit& box);

// Shows bytes from the reader as if each had been appended in turn, in lines of at most
// `width` characters: after a CR the insertion point and the view move to the end; other bytes
// leave the user's insertion point alone.
void showReceived(QPlainTextEdit& box, QByteArrayView bytes, int width = lineWidth);

// Where the part of `bytes` starts that can still show once a box keeping `maxBlocks` lines
// has taken them all: past the maxBlocks-th CR from the end (broken lines only make the part
// that shows shorter). 0 when every line survives (or the box is unbounded).
qsizetype survivingTail(QByteArrayView bytes, int maxBlocks);

} // namespace TerminalBox
