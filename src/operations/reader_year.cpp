#include "reader_year.h"

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QByteArray readerYear(const QByteArray& twoDigits, int pcYear)
{
    if (twoDigits.size() != 2 || !isDigit(twoDigits[0]) || !isDigit(twoDigits[1]))
        return twoDigits;
    const int digits = (twoDigits[0] - '0') * 10 + (twoDigits[1] - '0');
    // The hundred years from fifty before the PC's year hold exactly one year ending in the
    // digits: none is nearer, and of two fifty years away this keeps the earlier.
    const int first = pcYear - 50;
    const int year = first + ((digits - first) % 100 + 100) % 100;
    return QByteArray::number(year).rightJustified(4, '0');
}
