#include "caret.h"

namespace caret
{

QString text(QByteArrayView bytes, int printableFrom)
{
    // At most three characters per byte ("^M" and the line break): fill a buffer sized for
    // that, then cut it to what was written.
    QString shown(bytes.size() * 3, Qt::Uninitialized);
    QChar* out = shown.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code >= printableFrom) {
            *out++ = QChar(code);
            continue;
        }
        *out++ = QLatin1Char('^');
        *out++ = QChar(code + 64);
        if (code == '\r')
            *out++ = QLatin1Char('\n');
    }
    shown.truncate(out - shown.constData());
    return shown;
}

} // namespace caret
