#pragma once

#include <QString>

// A lock that one program at a time holds on a lock file, released when this object goes or
// the program ends in any way (a crash included: the system drops it with the descriptor).
class FolderLock
{
public:
    enum class Attempt { Held, Busy, Failed };

    explicit FolderLock(const QString& lockFile);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock without waiting: Busy while another program holds it; Failed, with
    // errorString() saying why, when the lock file cannot be made or opened.
    Attempt tryTake();
    QString errorString() const { return reason_; }

private:
    QString path_;
    QString reason_;
    int descriptor_ = -1;
    void* handle_ = nullptr; // Windows: the open lock file, which LockFileEx holds
};
