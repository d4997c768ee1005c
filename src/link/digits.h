#pragma once

#include <QByteArrayView>
#include <optional>

// A number that the system or another program wrote as text: at most `digits` digits in `base`
// (10, or 16 in either case) and nothing else, not even a sign or a blank; nothing when the
// text is anything more or less. The limit on the digits keeps any value from overflowing.
inline std::optional<quint64> unsignedIn(QByteArrayView text, int base, int digits)
{
    if (text.isEmpty() || text.size() > digits)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
    }
    return value;
}
