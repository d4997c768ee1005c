#pragma once

#include <QByteArray>

// The reader keeps only the last two digits of its year. They stand for the year ending in
// those digits that lies nearest the PC's year (of two equally near, the earlier): in 2026
// "26" is 2026, "76" is 1976, "77" is 1977. Anything but two digits (a short or damaged
// answer) has no year to complete and comes back as it is.
QByteArray readerYear(const QByteArray& twoDigits, int pcYear);
