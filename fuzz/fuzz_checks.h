#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

// A property that must hold for every input; a broken one is a finding, like a crash.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Whether `shown` is `bytes` as Latin-1: one character per byte, each character's code the
// byte's value (a byte above 127 never turns negative or into two characters).
inline bool isLatin1Of(const QString& shown, const QByteArray& bytes)
{
    if (shown.size() != bytes.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (shown[i].unicode() != static_cast<unsigned char>(bytes[i]))
            return false;
    }
    return true;
}
