/*
 * Turns the collect state into lines of text and back, and refuses on reading whatever
 * serialized() would not have written. The text is a header with the format number, an optional
 * append line, one line per reader, and a last line with the SHA-256 of all bytes before it.
 * parse() tests the header first, then the check, then the fields of each line, and gives either a
 * whole state or a problem, never a part of one. recordsDigest() makes the fingerprint by which a
 * later collect recognises records already taken.
 */
#include "collect_state.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtEndian>

namespace CollectState
{

namespace
{

constexpr int formatVersion = 1;
const QByteArray formatName = QByteArrayLiteral("zr-reader collect state");
const QByteArray checkKey = QByteArrayLiteral("check ");

QByteArray checkOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Hexadecimal of even length, empty allowed; nothing when not.
std::optional<QByteArray> fromHex(const QByteArray& hex)
{
    // Lower case only, as toHex() writes it.
    static const QRegularExpression pattern(QStringLiteral("^([0-9a-f]{2})*$"));
    if (!pattern.match(QLatin1String(hex)).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(hex);
}

std::optional<qint64> count(const QByteArray& text)
{
    bool whole = false;
    const qint64 value = text.toLongLong(&whole);
    // Comparing with the number written back refuses spellings such as "007" or "+7", which
    // toLongLong accepts; a number too large for qint64 already fails in `whole`.
    if (!whole || value < 0 || text != QByteArray::number(value))
        return std::nullopt;
    return value;
}

std::optional<Reader> readerIn(const QList<QByteArray>& fields)
{
    // The keyword counts as a field, and split() keeps empty ones: a reader without identifiers
    // has a line ending in a space and still gives five.
    if (fields.size() != 5)
        return std::nullopt;
    const std::optional<qint64> taken = count(fields.at(1));
    const std::optional<QByteArray> digest = fromHex(fields.at(2));
    const std::optional<QByteArray> identification = fromHex(fields.at(3));
    const std::optional<QByteArray> identifiers = fromHex(fields.at(4));
    if (!taken || !digest || digest->size() != 32 || !identification || !identifiers)
        return std::nullopt;
    return Reader{*taken, *digest, *identification, *identifiers};
}

std::optional<Append> appendIn(const QList<QByteArray>& fields)
{
    // The name is later joined to the folder and that file is cut or removed, so the pattern
    // leaves no room for a path separator.
    static const QRegularExpression dayFile(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.txt$"));
    if (fields.size() != 3 || !dayFile.match(QLatin1String(fields.at(1))).hasMatch())
        return std::nullopt;
    const std::optional<qint64> size = count(fields.at(2));
    if (!size)
        return std::nullopt;
    return Append{QString::fromLatin1(fields.at(1)), *size};
}

Parsed unreadable(const QString& problem)
{
    return {std::nullopt, problem};
}

} // namespace

// A `count` beyond the list digests the whole list, and 0 gives the digest of no bytes, which a
// cleared reader's state carries.
QByteArray recordsDigest(const QList<QByteArray>& records, qsizetype count)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < count && i < records.size(); ++i) {
        // Each record is preceded by its length, so the boundaries count: "ab", "c" and "a", "bc"
        // differ though their bytes joined are the same. The fixed byte order keeps digests equal
        // across machines.
        uchar length[4];
        qToBigEndian(quint32(records.at(i).size()), length);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(length), 4));
        hash.addData(records.at(i));
    }
    return hash.result();
}

QByteArray serialized(const State& state)
{
    QByteArray text = formatName + ' ' + QByteArray::number(formatVersion) + '\n';
    if (state.append)
        text += "append " + state.append->fileName.toLatin1() + ' ' +
                QByteArray::number(state.append->sizeBefore) + '\n';
    for (const Reader& reader : state.readers) {
        // Hexadecimal keeps any byte off the line's separators; nothing at all is an empty field.
        text += "reader " + QByteArray::number(reader.taken) + ' ' + reader.digest.toHex() + ' ' +
                reader.identification.toHex() + ' ' + reader.identifiers.toHex() + '\n';
    }
    // The check covers the newline that ends the last line too; parse() has to cut at the same
    // byte.
    return text + checkKey + checkOf(text) + '\n';
}

Parsed parse(const QByteArray& bytes)
{
    const qsizetype firstEnd = bytes.indexOf('\n');
    const QByteArray first = bytes.left(firstEnd);
    if (!first.startsWith(formatName + ' '))
        return unreadable(QStringLiteral("not a state that zr-reader collect wrote"));
    const std::optional<qint64> version = count(first.mid(formatName.size() + 1));
    if (!version)
        return unreadable(QStringLiteral("not a state that zr-reader collect wrote"));
    // Tested before the check line, so a file of another format is reported as such and not as
    // damaged.
    if (*version != formatVersion)
        return unreadable(QStringLiteral("format %1, which this zr-reader does not know (it "
                                         "reads format %2)")
                              .arg(*version)
                              .arg(formatVersion));
    // The check line covers every byte before it: a file cut short or changed fails here.
    const qsizetype checkAt = bytes.lastIndexOf("\n" + checkKey);
    // Comparing everything up to the end of the file also refuses bytes added after the check
    // line.
    if (checkAt < 0 || bytes.mid(checkAt + 1) != checkKey + checkOf(bytes.left(checkAt + 1)) + '\n')
        return unreadable(QStringLiteral("damaged: its check does not match"));

    State state;
    // Cutting before the newline at `checkAt` avoids an empty last line, which the loop would
    // refuse; mid(1) drops the header, so a state with no readers gives no lines at all.
    const QList<QByteArray> lines = bytes.left(checkAt).split('\n').mid(1);
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.first() == "reader") {
            const std::optional<Reader> reader = readerIn(fields);
            if (!reader)
                return unreadable(QStringLiteral("damaged: a reader's line is not whole"));
            // The order of the lines is kept, since callers refer to a reader by its index.
            state.readers << *reader;
        } else if (fields.first() == "append" && !state.append) {
            state.append = appendIn(fields);
            if (!state.append)
                return unreadable(QStringLiteral("damaged: the append line is not whole"));
        } else {
            // A second append line ends here as well, because only one append can be undone.
            return unreadable(QStringLiteral("damaged: a line it does not know"));
        }
    }
    return {state, {}};
}

} // namespace CollectState
