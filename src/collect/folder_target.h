#pragma once

#include "operations/collect_target.h"
#include "system/folder_lock.h"

#include <QDate>
#include <QString>

// The folder that collects fill: the day files, and in hidden files beside them the state and
// the lock that keeps a second collect out while one runs.
class FolderTarget : public CollectTarget
{
public:
    // `day` names the day file that new records go to.
    FolderTarget(const QString& folder, const QDate& day);

    // Makes the folder as mkdir -p does.
    bool open() override;
    // Takes the lock; then reads the state, cuts back a day file whose append did not finish,
    // and notes the size of today's before anything is appended to it (Failed when any of
    // that fails).
    Hold tryHold() override;
    std::optional<QList<CollectState::Reader>> pointers() override { return state_.readers; }
    // Appends the records' lines to the day file, then replaces the state (the note of the
    // append cleared). The folder is held: no other collect moves its pointers.
    Commit commit(const Move& move) override;
    bool startOver(const Move& move) override;
    // What the day files hold (today's alone, when `day` is valid), oldest first, without
    // lines of an append that has not finished.
    std::optional<QByteArray> recordLines(const QDate& day) override;

    QString name() const override;
    QString where() const override;
    QString problem() const override { return problem_; }

    QString dayFilePath() const { return path(dayFileName_); }
    static QString dayFileName(const QDate& day);
    QString statePath() const { return path(stateName); }

    // Whether `name` in a folder is one of the collects' own files there: a day file, the state
    // or the lock.
    static bool isOwnName(const QString& name);

    static constexpr const char* stateName = ".zr-collect-state";
    static constexpr const char* lockName = ".zr-collect-lock";

private:
    QString path(const QString& name) const;
    bool refuse(const QString& problem);
    bool readState();
    bool undoUnfinishedAppend();
    bool writeState(const CollectState::State& state);
    bool write(const QByteArray& lines, const QList<CollectState::Reader>& readers);
    bool appendedAsSent(const QByteArray& lines);

    QString folder_;
    QString dayFileName_;
    FolderLock lock_;
    CollectState::State state_;
    QString problem_;
};
