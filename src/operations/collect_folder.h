#pragma once

#include "collect_state.h"
#include "system/folder_lock.h"

#include <QString>
#include <functional>

// The folder that collects fill: the day files, and in hidden files beside them the state and
// the lock that keeps a second collect out while one runs.
class CollectFolder
{
public:
    enum class Opened { Ready, Refused, Stopped };

    CollectFolder(const QString& folder, const QString& dayFileName);

    // Makes the folder as mkdir -p does and takes the lock, waiting while another collect
    // holds it (`waiting` is told once, `stop` ends the wait). Then reads the state, cuts back
    // a day file whose append did not finish, and notes the size of today's before anything
    // is appended to it. Refused, with problem() saying why, when any of it fails.
    Opened open(const std::function<bool()>& stop, const std::function<void()>& waiting);

    const CollectState::State& state() const { return state_; }

    // Appends `lines` to the day file, then replaces the state's readers with `readers` (the
    // note of the append cleared). False, with problem() saying why, when the disk refuses.
    // `failure` opens the problem told.
    bool commit(
        const QByteArray& lines, const QList<CollectState::Reader>& readers,
        const QString& failure = QStringLiteral("Collect failed: the new records were not saved"));

    QString dayFilePath() const { return path(dayFileName_); }
    QString statePath() const { return path(stateName); }
    QString problem() const { return problem_; }

    static constexpr const char* stateName = ".zr-collect-state";
    static constexpr const char* lockName = ".zr-collect-lock";

private:
    QString path(const QString& name) const;
    bool refuse(const QString& problem);
    bool makeFolder();
    bool readState();
    bool undoUnfinishedAppend();
    bool writeState(const CollectState::State& state, const QString& action);

    QString folder_;
    QString dayFileName_;
    FolderLock lock_;
    CollectState::State state_;
    QString problem_;
};
