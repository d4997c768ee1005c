// The reader clock display: the reader's answer to "t" (whatever bytes came, at most the 20
// the read takes) turned into Label10's text, against PC years around the turns of centuries.
// It must be the answer's pieces in the PC clock's layout, one Latin-1 character per byte,
// ignore everything after the twelfth byte, and complete two year digits to the year nearest
// the PC's.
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

bool twoDigits(const std::string& yy)
{
    return yy.size() == 2 &&
           std::all_of(yy.begin(), yy.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two digits: the first year, counting from fifty before the PC's, that ends in them (every
// nearer one is later in that count, and of two fifty years away the earlier comes first).
// Anything else is shown as it came.
std::string year(const std::string& yy, int pcYear)
{
    if (!twoDigits(yy))
        return yy;
    const int digits = std::stoi(yy);
    int year = pcYear - 50;
    while (year % 100 != digits)
        ++year;
    return std::to_string(year);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply = bytesOf(data, size);
    const std::string answer(reply.constData(), static_cast<size_t>(reply.size()));
    const std::string yy = piece(answer, 0);
    for (const int pcYear : {1999, 2000, 2026, 2049, 2050, 2051, 2099, 2100}) {
        const QString shown = ReaderClock::readerTimeText(reply, pcYear);
        const std::string expected = piece(answer, 2) + '/' + piece(answer, 4) + '/' +
                                     year(yy, pcYear) + "  " + piece(answer, 6) + ':' +
                                     piece(answer, 8) + ':' + piece(answer, 10);
        FUZZ_CHECK(isLatin1Of(shown, QByteArray::fromStdString(expected)));
        // A whole answer fills the PC clock's 20 characters; a short one leaves fields short.
        FUZZ_CHECK(shown.size() ==
                   6 + (twoDigits(yy) ? 2 : 0) + std::min<qsizetype>(reply.size(), 12));
        FUZZ_CHECK(shown == ReaderClock::readerTimeText(reply.left(12), pcYear));
    }
    return 0;
}
