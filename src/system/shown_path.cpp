/*
 * Makes outside text fit to stand in a message: each public function passes it through
 * escapedControls. The two that shorten long input cut it before escaping, so their limits count
 * input rather than output and no escape is split.
 */
#include "shown_path.h"

#include "undecoded_bytes.h"

#include <QDir>

namespace
{

QString escaped(int code)
{
    // Padded to two digits, and only the digits are uppercased: 7 gives "\x07", 27 gives "\x1B".
    return QStringLiteral("\\x") +
           QString::number(code, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

} // namespace

QString escapedControls(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // C0, DEL and C1 (the terminal acts on them all), and a byte that is no character.
        if (code < 0x20 || (code >= 0x7f && code < 0xa0))
            shown += escaped(code);
        else if (const int byte = UndecodedBytes::byteOf(c); byte >= 0)
            shown += escaped(byte);
        else
            shown += c;
    }
    return shown;
}

QString shownPath(const QString& path)
{
    return escapedControls(QDir::toNativeSeparators(path));
}

QString shownReaderText(const QByteArray& bytes)
{
    if (bytes.size() <= shownReaderBytes)
        return escapedControls(QString::fromLatin1(bytes));
    return escapedControls(QString::fromLatin1(bytes.first(shownReaderBytes))) +
           QStringLiteral("... (%1 bytes)").arg(bytes.size());
}

QString theirWords(const QString& who, const QString& text)
{
    // Newlines and tabs become single spaces here, so they are not escaped as controls below.
    const QString line = text.simplified();
    const QString shown = line.size() <= shownTheirCharacters
                              ? escapedControls(line)
                              : escapedControls(line.first(shownTheirCharacters)) +
                                    QStringLiteral("... (%1 characters)").arg(line.size());
    // One arg call fills both places, so a "%2" inside `who` stays as written.
    return QStringLiteral("%1 says: %2").arg(who, shown);
}
