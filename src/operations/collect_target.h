#pragma once

#include "collect_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// Where collects keep what they took: the records, and per reader the pointer that says how
// many of its records were taken (a folder of day files, or a database). The collect routine
// calls it in this order: open, hold (tried again while another collect holds it), pointers,
// commit, and after "cl" startOver. Every step that fails leaves problem() saying why.
class CollectTarget
{
public:
    enum class Hold { Held, Busy, Failed };

    // One collect's move: the new records, and every pointer with the reader's moved.
    struct Move {
        QList<CollectState::Reader> readers; // as pointers() gave them, the moved one changed
        int reader = 0;                      // its index; the last one when it is new
        QList<QByteArray> records;           // the new records, in the order received
        qint64 firstPosition = 0;            // the first one's place in the reader (from 0)
        QString status;                      // how the upload ended, for the run's row
    };

    virtual ~CollectTarget() = default;

    // Reached and checked, before a byte goes to the reader.
    virtual bool open() = 0;
    // Keeps other collects out until the object goes, or says that one holds it now.
    virtual Hold tryHold() = 0;
    // The pointers of every reader seen; a database reads them in the transaction that
    // commit() ends.
    virtual std::optional<QList<CollectState::Reader>> pointers(const QString& failure) = 0;
    // The new records and the moved pointer, on the disk together or not at all. `failure`
    // opens the problem told.
    virtual bool commit(const Move& move, const QString& failure) = 0;
    // After "cl": the reader's pointer starts over, so its next records are all new.
    virtual bool startOver(const Move& move, const QString& failure) = 0;

    // The target as the user's messages name it.
    virtual QString name() const = 0;
    // Where the new records went, as collect prints it (the day file, or the target).
    virtual QString where() const = 0;
    virtual QString problem() const = 0;
};
