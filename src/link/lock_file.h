#pragma once

#include <QByteArray>
#include <optional>

// The contents of a serial lock file (LCK..ttyUSB0), as programs that keep off each other's
// ports write it. Anyone may put a file in the lock folders, so nothing in it is trusted.
namespace LockFile
{

// No more is read of a lock file: Qt's five lines fit (the process id, a program's name of up
// to 255 bytes, the host's name, the machine's and the boot's ids), and a file of any size
// costs no more than this.
constexpr int readLimit = 512;

struct Owner {
    qint64 pid = 0;
    // Qt's further lines, each empty when the file holds none whole: the program's name, the
    // host's name, the machine's id and the id of the boot it was written in.
    QByteArray program;
    QByteArray host;
    QByteArray machineId;
    QByteArray bootId;
};

// The process a lock file names, from its first bytes: the id on a whole first line, in Qt's
// form ("1234\n") or the classic one (ten characters, right-justified: "      1234\n"), and
// what Qt writes after it where whole lines hold it. A file cut short (no line end after the
// id), empty, or holding anything else names nobody: a name cut short is no name.
std::optional<Owner> ownerIn(const QByteArray& firstBytes);

} // namespace LockFile
