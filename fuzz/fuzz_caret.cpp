// The terminal's caret rendering of bytes from the reader (receive box) and of typed ones
// (typing box), and the cut that keeps only the lines a full box still shows. From the
// threshold up a byte is its own Latin-1 character; below it "^" and the character 64 above,
// plus a line break after a CR; nothing else appears, nothing is dropped.
#include "fuzz_checks.h"
#include "terminal/caret.h"
#include "terminal/terminal_box.h"

namespace
{

void checkCaretText(const QByteArray& bytes, int printableFrom)
{
    const QString shown = Caret::text(bytes, printableFrom);
    qsizetype at = 0;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        FUZZ_CHECK(at < shown.size());
        if (code >= printableFrom) {
            FUZZ_CHECK(shown[at++].unicode() == code);
            continue;
        }
        FUZZ_CHECK(at + 1 < shown.size());
        FUZZ_CHECK(shown[at++] == u'^');
        FUZZ_CHECK(shown[at++].unicode() == code + 64);
        if (code == '\r') {
            FUZZ_CHECK(at < shown.size());
            FUZZ_CHECK(shown[at++] == u'\n');
        }
    }
    FUZZ_CHECK(at == shown.size());
}

// The tail starts right after the maxBlocks-th CR from the end, or at 0 when there are fewer.
void checkSurvivingTail(const QByteArray& bytes, int maxBlocks)
{
    const qsizetype tail = TerminalBox::survivingTail(bytes, maxBlocks);
    FUZZ_CHECK(tail >= 0 && tail <= bytes.size());
    if (maxBlocks <= 0) {
        FUZZ_CHECK(tail == 0);
        return;
    }
    const qsizetype kept = bytes.mid(tail).count('\r');
    if (tail > 0) {
        FUZZ_CHECK(bytes[tail - 1] == '\r');
        FUZZ_CHECK(kept == maxBlocks - 1);
    } else {
        FUZZ_CHECK(bytes.count('\r') < maxBlocks);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    checkCaretText(bytes, Caret::receivedPrintableFrom);
    checkCaretText(bytes, Caret::typedPrintableFrom);
    // A small box, so that the cut falls inside short inputs too.
    checkSurvivingTail(bytes, size > 0 ? data[0] % 8 : 0);
    return 0;
}
