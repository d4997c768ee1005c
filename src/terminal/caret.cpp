#include "caret.h"

#include <algorithm>
#include <limits>

namespace Caret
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
    QChar* const start = shown.data();
    QChar* out = start;
    // Where the line being written starts, counted from the start of the buffer.
    qsizetype lineStart = -qsizetype(column);
    auto put = [&](unsigned char code) {
        if (code >= printableFrom) {
            *out++ = QChar(code);
            return;
        }
        *out++ = QLatin1Char('^');
        *out++ = QChar(code + 64);
        if (code == '\r') {
            *out++ = QLatin1Char('\n');
            lineStart = out - start;
        }
    };
    const auto* byte = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = byte + bytes.size();
    while (byte < end) {
        // A byte adds at most two characters to its line: this many fit without a look.
        const qsizetype room = width - (out - start - lineStart);
        const qsizetype fitting = std::min<qsizetype>(room / 2, end - byte);
        if (fitting > 0) {
            for (const auto* const stop = byte + fitting; byte < stop; ++byte)
                put(*byte);
            continue;
        }
        // Near the end of the line: break it when the next character or pair does not fit.
        if ((*byte >= printableFrom ? 1 : 2) > room) {
            *out++ = QLatin1Char('\n');
            lineStart = out - start;
        }
        put(*byte++);
    }
    column = int(out - start - lineStart);
    shown.truncate(out - start);
    return shown;
}

} // namespace Caret
