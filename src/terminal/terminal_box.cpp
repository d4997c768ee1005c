#include "terminal_box.h"

#include "caret.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

namespace terminal_box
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

void showReceived(QPlainTextEdit& box, QByteArrayView bytes)
{
    const qsizetype tail = survivingTail(bytes, box.maximumBlockCount());
    const QString shown = caret::text(bytes.sliced(tail), caret::receivedPrintableFrom);
    if (tail > 0) {
        // Everything the box held, and the head of these bytes, would scroll out at once.
        box.setPlainText(shown);
    } else {
        // Make room first: the box's own trimming walks every dropped line through the text
        // layout, which costs more than showing them did.
        dropOldest(box, box.blockCount() + int(bytes.count('\r')) - box.maximumBlockCount());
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

} // namespace terminal_box
