#pragma once

#include <QString>
#include <QtGlobal>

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
#ifdef Q_OS_WIN
    void* handle_ = nullptr; // the open lock file, which LockFileEx holds
#else
    int descriptor_ = -1;
#endif
};
