#pragma once

#include <QByteArray>

// What a library writes straight to standard error while this object lives (libpq's warnings
// as a connection opens) is kept rather than shown: the caller tells it, marked as the
// library's, or leaves it. Linux only (a file in memory holds it); elsewhere nothing is kept.
class StandardErrorKept
{
public:
    StandardErrorKept();
    ~StandardErrorKept();
    StandardErrorKept(const StandardErrorKept&) = delete;
    StandardErrorKept& operator=(const StandardErrorKept&) = delete;

    // Standard error given back; what was written meanwhile, the first `limit` bytes of it.
    QByteArray end(qsizetype limit = 4096);

private:
    [[maybe_unused]] int saved_ = -1; // Linux alone keeps what is written
    [[maybe_unused]] int kept_ = -1;
};
