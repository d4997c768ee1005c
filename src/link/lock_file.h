#pragma once

#include <QByteArray>
#include <optional>

// The contents of a serial lock file (LCK..ttyUSB0), as programs that keep off each other's
// ports write it. Anyone may put a file in the lock folders, so nothing in it is trusted.
namespace LockFile
{

// No more is read of a lock file: the process id and a program's name fit, and a file of any
// size costs no more than this.
constexpr int readLimit = 64;

struct Owner {
    qint64 pid = 0;
    QByteArray program; // Qt's second line, the program's name; empty when the file names none
};

// The process a lock file names, from its first bytes: the id on a whole first line, in Qt's
// form ("1234\n") or the classic one (ten characters, right-justified: "      1234\n"), and the
// program's name where a whole second line holds one. A file cut short (no line end after the
// id), empty, or holding anything else names nobody: a name cut short is no name.
std::optional<Owner> ownerIn(const QByteArray& firstBytes);

} // namespace LockFile
