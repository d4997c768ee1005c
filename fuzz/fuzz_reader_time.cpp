// The reader clock display: the reader's answer to "t" (whatever bytes came, at most the 20
// the read takes) turned into Label10's text. It must be the answer's pieces in the PC clock's
// layout, one Latin-1 character per byte, and ignore everything after the twelfth byte.
#include "fuzz_checks.h"
#include "operations/clock.h"

#include <algorithm>
#include <string>

namespace
{

// Bytes from..from+1 of the answer, or as many of them as came.
std::string piece(const std::string& answer, size_t from)
{
    return from < answer.size() ? answer.substr(from, 2) : std::string();
}

// A two-digit year sorting before "20" by character code (bytes above 127 sort last) belongs
// to the 2000s, any other to the 1900s.
std::string century(const std::string& yy)
{
    static const std::string twenty = "20";
    const auto byCode = [](char a, char b) {
        return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    };
    return std::lexicographical_compare(yy.begin(), yy.end(), twenty.begin(), twenty.end(), byCode)
               ? "20"
               : "19";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply = bytesOf(data, size);
    const QString shown = ReaderClock::readerTimeText(reply);

    const std::string answer(reply.constData(), static_cast<size_t>(reply.size()));
    const std::string yy = piece(answer, 0);
    const std::string expected = piece(answer, 2) + '/' + piece(answer, 4) + '/' + century(yy) +
                                 yy + "  " + piece(answer, 6) + ':' + piece(answer, 8) + ':' +
                                 piece(answer, 10);
    FUZZ_CHECK(isLatin1Of(shown, QByteArray::fromStdString(expected)));
    // A whole answer fills the PC clock's 20 characters; a short one leaves fields short.
    FUZZ_CHECK(shown.size() == 8 + std::min<qsizetype>(reply.size(), 12));
    FUZZ_CHECK(shown == ReaderClock::readerTimeText(reply.left(12)));
    return 0;
}
