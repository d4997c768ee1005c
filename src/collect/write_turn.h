#pragma once

#include <QString>
#include <memory>

// A turn at writing a SQLite file, kept among the collects into it: a lock of the file (flock,
// apart from SQLite's own locks) that the next collect waiting for it gets the moment this one
// lets it go, where SQLite's busy handler would sleep and look again. The wait ends by itself
// after its bound, and at once on SIGTERM or SIGINT.
class WriteTurn
{
public:
    enum class Wait { Taken, Late, Stopped, Failed };

    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

    // Waits for the turn at `file`; `why` says what failed when none is given.
    static std::unique_ptr<WriteTurn> await(const QString& file, int boundMs, Wait* wait,
                                            QString* why);

private:
    explicit WriteTurn(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};
