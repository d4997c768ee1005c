#include "terminal_box.h"

#include "caret.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

namespace TerminalBox
{

namespace
{

void dropOldest(QPlainTextEdit& box, int lines)
{
    if (lines <= 0)
        return;
    QTextDocument* document = box.document();
    QTextCursor oldest(document);
    oldest.setPosition(document->findBlockByNumber(lines).position(), QTextCursor::KeepAnchor);
    oldest.removeSelectedText();
}

// The last `lines` lines of the text (all of it when it has no more).
QString lastLines(const QString& text, int lines)
{
    qsizetype lineBreak = text.size();
    for (int found = 0; found < lines; ++found) {
        lineBreak = lineBreak > 0 ? text.lastIndexOf(QLatin1Char('\n'), lineBreak - 1) : -1;
        if (lineBreak < 0)
            return text;
    }
    return text.sliced(lineBreak + 1);
}

} // namespace

void bound(QPlainTextEdit& box)
{
    box.setUndoRedoEnabled(false);
    box.setMaximumBlockCount(keptLines + 1);
}

void append(QPlainTextEdit& box, const QString& text)
{
    QTextCursor end(box.document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

void moveToEnd(QPlainTextEdit& box)
{
    box.moveCursor(QTextCursor::End);
    box.ensureCursorVisible();
}

void showReceived(QPlainTextEdit& box, QByteArrayView bytes, int width)
{
    const int maxBlocks = box.maximumBlockCount();
    const qsizetype tail = survivingTail(bytes, maxBlocks);
    // Cut after a CR the text starts a line of its own; otherwise it goes on the box's last.
    int column = tail > 0 ? 0 : box.document()->lastBlock().length() - 1;
    const QString shown =
        Caret::text(bytes.sliced(tail), Caret::receivedPrintableFrom, width, column);
    const auto breaks = int(shown.count(QLatin1Char('\n')));
    if (tail > 0 || (maxBlocks > 0 && breaks >= maxBlocks)) {
        // Everything the box held, and the head of these bytes, would scroll out at once.
        box.setPlainText(lastLines(shown, maxBlocks));
    } else {
        // Make room first: the box's own trimming walks every dropped line through the text
        // layout, which costs more than showing them did.
        dropOldest(box, box.blockCount() + breaks - maxBlocks);
        append(box, shown);
    }
    if (bytes.contains('\r'))
        moveToEnd(box);
}

qsizetype survivingTail(QByteArrayView bytes, int maxBlocks)
{
    if (maxBlocks <= 0)
        return 0;
    int lineEnds = 0;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        if (bytes[i] == '\r' && ++lineEnds == maxBlocks)
            return i + 1;
    }
    return 0;
}

} // namespace TerminalBox
