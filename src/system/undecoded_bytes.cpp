/*
 * Walks the bytes once, turning valid UTF-8 into its characters and any other byte into one
 * surrogate of its own, which byteOf maps back and held looks for.
 */
#include "undecoded_bytes.h"

#include <QByteArrayView>

namespace UndecodedBytes
{

namespace
{

constexpr char16_t firstKept = 0xdc80;

// How many bytes the character that `lead` begins takes; 0 when no character begins so.
qsizetype lengthAfter(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xe0) == 0xc0)
        return 2;
    if ((lead & 0xf0) == 0xe0)
        return 3;
    if ((lead & 0xf8) == 0xf0)
        return 4;
    return 0;
}

} // namespace

QString decoded(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = lengthAfter(static_cast<unsigned char>(bytes.at(at)));
        // Cut short at the end of the input: a lead of 0xE2 with one byte after it gives a view of
        // 2, not 3, and so is kept as bytes.
        const QByteArrayView character(bytes.constData() + at,
                                       qMin(qMax<qsizetype>(length, 1), bytes.size() - at));
        if (length > 0 && character.size() == length && character.isValidUtf8()) {
            text += QString::fromUtf8(character);
            at += length;
        } else {
            // Bytes below 0x80 are valid alone and never get here, so 0x80 gives U+DC80 and 0xFF
            // gives U+DCFF.
            text += QChar(char16_t(firstKept + (static_cast<unsigned char>(bytes.at(at)) - 0x80)));
            ++at;
        }
    }
    return text;
}

int byteOf(QChar c)
{
    const char16_t code = c.unicode();
    return code >= firstKept && code <= 0xdcff ? int(code - firstKept) + 0x80 : -1;
}

bool held(const QString& text)
{
    for (const QChar c : text) {
        if (byteOf(c) >= 0)
            return true;
    }
    return false;
}

} // namespace UndecodedBytes
