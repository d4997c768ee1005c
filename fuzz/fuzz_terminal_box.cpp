// The terminal's receive box on bytes from the reader, delivered in batches as the receive
// poll hands them over. The input is:
//   one byte    how many lines the box keeps, 1 to 8 (its low three bits), and how many
//               characters a line holds, 2 to 33 (the rest): small, so that trimming and
//               breaking lines happen
//   one byte    the batch separator
//   the rest    what the reader sends, split into batches at each separator
// The box must show exactly the last lines of the caret text of everything received, each line
// broken where it would pass the width, however it came in batches: nothing dropped inside the
// kept lines, nothing doubled, no line too many, no caret pair split.
#include "fuzz_checks.h"
#include "terminal/caret.h"
#include "terminal/terminal_box.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace
{

QStringList shownLines(const QPlainTextEdit& box)
{
    QStringList lines;
    // Block by block: the document's plain text would turn a no-break space (byte 0xA0) into a
    // space.
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        lines += block.text();
    return lines;
}

// Everything received, one shown piece (a character or a caret pair) at a time: a piece that
// would make its line longer than the width starts the next line, and a CR ends its own.
QStringList expectedLines(const QByteArray& received, int width)
{
    QStringList lines{QString()};
    for (const char byte : received) {
        const auto code = static_cast<unsigned char>(byte);
        const QString piece = code >= Caret::receivedPrintableFrom
                                  ? QString(QChar(code))
                                  : QLatin1Char('^') + QString(QChar(code + 64));
        if (lines.last().size() + piece.size() > width)
            lines += QString();
        lines.last() += piece;
        if (code == '\r')
            lines += QString();
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_terminal_box";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QPlainTextEdit box;
    if (size < 2)
        return 0;
    const int kept = 1 + data[0] % 8;
    const int width = 2 + data[0] / 8;
    const QByteArray received = bytesOf(data + 2, size - 2);

    box.clear();
    TerminalBox::bound(box);
    box.setMaximumBlockCount(kept);
    for (const QByteArray& batch : received.split(static_cast<char>(data[1])))
        TerminalBox::showReceived(box, batch, width);

    QByteArray everything = received;
    everything.replace(static_cast<char>(data[1]), QByteArray());
    const QStringList all = expectedLines(everything, width);
    FUZZ_CHECK(shownLines(box) == all.mid(qMax<qsizetype>(0, all.size() - kept)));
    return 0;
}
