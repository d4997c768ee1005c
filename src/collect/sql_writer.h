#pragma once

#include "operations/collect_state.h"
#include "sql_session.h"
#include "write_turn.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// How one engine writes: transactions that keep other writers out, and a commit written in
// few statements and read back before its COMMIT.
class SqlWriter
{
public:
    // One collect's row of zr_runs.
    struct Run {
        QString host;
        QString port;
        QDateTime started;
        QDateTime ended;
        QString status;
        qint64 newRecords = 0;
    };

    // One commit: the reader's pointer moved from where it was read (or a new reader's), the
    // run with its key, and the new records with what goes beside each.
    struct Commit {
        qint64 reader = -1; // the reader's row, or -1 for a new reader
        // The newest reader's row when the pointers were read (0: none): a new reader's row is
        // made only while it still is.
        qint64 newestReader = 0;
        CollectState::Reader before;
        CollectState::Reader after;
        Run run;
        QString key; // the run's commit key, made by the collect
        const QList<QByteArray>* records = nullptr;
        qint64 firstPosition = 0; // the first record's place in the reader, counted from 0
        QString day;
    };
    // Moved: another collect moved the pointer since it was read; nothing was written.
    enum class Staging { Done, Moved, Failed };
    // A commit written in its transaction, not yet committed: the rows it made.
    struct Staged {
        Staging state = Staging::Failed;
        qint64 run = -1;
        qint64 reader = -1;
    };
    // What the database holds of a staged commit, read back in its transaction: the run's
    // records counted and digested as CollectState::recordsDigest does, and the reader's
    // pointer.
    struct Held {
        qint64 records = 0;
        QByteArray digest;
        qint64 taken = 0;
        QByteArray pointerDigest;
    };

    virtual ~SqlWriter() = default;

    // Waits for this collect's turn to write, held in `turn` until it goes: where the engine
    // keeps writers apart itself, no turn and no wait. False, with the session's failure, when
    // the wait ended first.
    virtual bool awaitTurn(SqlSession&, std::unique_ptr<WriteTurn>*) const { return true; }
    // Begins a transaction that makes (or upgrades) tables, one maker at a time.
    virtual bool beginMaking(SqlSession& session) const = 0;
    // Readies the session for the commit to come, before the upload, so that the commit itself
    // is quick.
    virtual bool prepareCommit(SqlSession& session) const = 0;
    // Begins a transaction that writes.
    virtual bool beginWriting(SqlSession& session) const = 0;
    // The commit written in one transaction, left open: the pointer moved only from where it
    // was read, the run and the records added.
    virtual Staged stage(SqlSession& session, const Commit& commit) const = 0;
    // What the transaction under way holds of the staged commit.
    virtual std::optional<Held> held(SqlSession& session, const Staged& staged) const = 0;
};
