// The identifier split: the reader's answer to "w" into the ID 1 and ID 2 boxes. ID 1 is the
// first five bytes and ID 2 the next five, one Latin-1 character per byte (NUL and bytes above
// 127 included), never longer than the five characters the boxes hold, the rest ignored.
#include "fuzz_checks.h"
#include "operations/identification.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply = bytesOf(data, size);
    const auto [id1, id2] = Identification::identifiersIn(reply);

    const qsizetype first = std::min<qsizetype>(reply.size(), 5);
    const qsizetype second = std::clamp<qsizetype>(reply.size() - 5, 0, 5);
    FUZZ_CHECK(isLatin1Of(id1, QByteArray(reply.constData(), first)));
    FUZZ_CHECK(isLatin1Of(id2, QByteArray(reply.constData() + first, second)));
    // Whatever follows the tenth byte changes neither identifier, so the write's read-back
    // (the same split) checks the first ten bytes only.
    FUZZ_CHECK(Identification::identifiersIn(reply.left(10)) == std::pair(id1, id2));
    return 0;
}
