#include "caret.h"

#include <limits>

namespace caret
{

QString text(QByteArrayView bytes, int printableFrom)
{
    int column = 0;
    return text(bytes, printableFrom, std::numeric_limits<int>::max(), column);
}

QString text(QByteArrayView bytes, int printableFrom, int width, int& column)
{
    Q_ASSERT(width >= 2);
    // At most three characters per byte ("^M" and the line break), and a break at most every
    // width - 1 characters: fill a buffer sized for that, then cut it to what was written.
    const qsizetype most = bytes.size() * 3;
    QString shown(most + most / (width - 1) + 1, Qt::Uninitialized);
    QChar* out = shown.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        const bool printable = code >= printableFrom;
        if ((printable ? 1 : 2) > width - column) {
            *out++ = QLatin1Char('\n');
            column = 0;
        }
        if (printable) {
            *out++ = QChar(code);
            ++column;
            continue;
        }
        *out++ = QLatin1Char('^');
        *out++ = QChar(code + 64);
        column += 2;
        if (code == '\r') {
            *out++ = QLatin1Char('\n');
            column = 0;
        }
    }
    shown.truncate(out - shown.constData());
    return shown;
}

} // namespace caret
