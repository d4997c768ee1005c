#pragma once

#include "collect_state.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

// Where collects keep what they took: the records, and per reader the pointer that says how
// many of its records were taken (a folder of day files, or a database). The collect routine
// calls it in this order: open, hold (tried again while another collect holds it), and after
// the upload pointers and commit (again, while commit finds the pointers moved), and after "cl"
// startOver. Every step that fails leaves problem() saying what failed, in words that follow a
// headline the routine writes ("Collect not started: ", ...).
class CollectTarget
{
public:
    enum class Hold { Held, Busy, Failed };
    // Moved: read the pointers again and decide again. Another collect moved them since
    // pointers() gave them, and nothing was committed; or the commit's end was not seen (a lost
    // connection), and its records are in or not as the pointers show.
    // Unknown: the commit's end was not seen, and the target could not be asked since whether
    // it landed; the next collect finds out from the pointers.
    enum class Commit { Done, Moved, Failed, Unknown };

    // One collect's move: the new records, and every pointer with the reader's moved.
    struct Move {
        QList<CollectState::Reader> readers; // as pointers() gave them, the moved one changed
        int reader = 0;                      // its index; the last one when it is new
        QList<QByteArray> records;           // the new records, in the order received
        qint64 firstPosition = 0;            // the first one's place in the reader (from 0)
        QString status;                      // how the upload ended, for the run's row
    };

    virtual ~CollectTarget() = default;

    // Reached and checked, before a byte goes to the reader: the commit will be taken.
    virtual bool open() = 0;
    // Keeps other collects out until the object goes, or says that one holds it now.
    virtual Hold tryHold() = 0;
    // The pointers of every reader seen, as a commit must find them to be taken: after a
    // Moved, read as they are now (a database is reached again if the upload outlasted its
    // connection); nothing is held open after it.
    virtual std::optional<QList<CollectState::Reader>> pointers() = 0;
    // The new records and the moved pointer, on the disk together or not at all, and shown
    // to be there as they were sent (counted, and their bytes compared or digested by the
    // target itself) before it returns Done: a target that stored something else keeps
    // nothing and fails.
    virtual Commit commit(const Move& move) = 0;
    // After "cl", once the reader showed it is empty: its pointer starts over, so its next
    // records are all new. Tried once more where the first try's end was not seen.
    virtual bool startOver(const Move& move) = 0;

    // What `records` prints: the day-file lines of the records taken (of `day` alone, when it
    // is valid), in the order taken; nothing, with problem() saying why, when the target
    // cannot be read whole. Reads only: a target that is not there is not made.
    virtual std::optional<QByteArray> recordLines(const QDate& day) = 0;

    // The target as the user's messages name it.
    virtual QString name() const = 0;
    // Where the new records went, as collect prints it (the day file, or the target).
    virtual QString where() const = 0;
    virtual QString problem() const = 0;
};
