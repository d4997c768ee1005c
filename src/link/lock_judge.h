#pragma once

#include "lock_file.h"
#include "process_tables.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Whether a serial lock file keeps its device, judged from what it holds as Qt judges its own.
namespace LockJudge
{

// How long a lock file that names nobody counts as being written after it was made. Qt writes
// its file within microseconds of making it, and holds an flock on it from the start; the
// classic programs write it in one call.
constexpr int lockFileMomentMs = 1000;

// The holder a lock file's owner stands for while it keeps the device: "picocom, process 1234"
// (the program Qt's file names, else the system's name for the process). Nothing when that
// holder is gone: its process has ended, its id now runs another program than Qt's file names,
// or Qt's file was written on this machine before its last boot (a lock folder that survives a
// reboot keeps it, and the id may run anything now).
std::optional<QString> liveHolder(const LockFile::Owner& owner);

// The same from a lock file's first bytes.
std::optional<QString> holderNamedIn(const QByteArray& lockFile);

// What a lock file tells.
struct Verdict {
    enum class Kind {
        Nothing,      // it keeps nobody off: its holder is gone, or it never named one
        Held,         // a program keeps the device by it; `holder` names it where it can
        BeingWritten, // names nobody yet, but was made less than a moment ago: look again
    };
    Kind kind = Kind::Nothing;
    QString holder;
};

// The verdict on a lock file from its first bytes, the file itself (for an flock a writer
// holds on it) and how long ago it was last written. A file that names nobody belongs to a
// program writing it this very moment while that program holds an flock on it, or for a
// moment after it was made (lockFileMomentMs); later it holds nothing.
Verdict judge(const QByteArray& contents, const ProcessTables::FileId& file, qint64 ageMs);

// "picocom, process 1234" for a process the system names by `pid`; empty for one it does not
// (0 or less), which still keeps the device.
QString described(qint64 pid);

} // namespace LockJudge
