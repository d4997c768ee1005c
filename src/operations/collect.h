#pragma once

#include "link/outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class CollectTarget;
class Prompts;
class ReaderExchange;

// A collect: the reader's records uploaded as by the upload, and only those that no earlier
// collect into the same target took from this reader kept there (a folder's day file, or a
// database). The target remembers per reader how many records were taken; every record
// reaches it once, whatever stops the program.
namespace ReaderCollect
{

struct Request {
    bool clear = false; // "cl" once the new records and the pointer are on the disk
    // When set, "t" once after the records (and after "cl"), in the same session, and the PC's
    // time from this right after its answer: a clock that drifts is seen before the records
    // carry wrong times. The clock is never set.
    std::function<QDateTime()> pcClock;
};

// What the caller follows along with; every member may be left empty.
struct Progress {
    std::function<bool()> stopRequested;        // asked before each record
    std::function<void(qint64 count)> received; // records received so far
    std::function<void()> endReceived;          // the reader answered "END"
    std::function<void()> clearSent;            // "cl" has gone to the reader
};

struct Result {
    Outcome outcome = Outcome::Done;
    qint64 newRecords = 0;     // kept in the target (and counted as taken)
    qint64 readerRecords = 0;  // the records the reader holds, when it answered "END"
    QString file;              // where they went: the day file, or the database
    QByteArray identification; // the reader's answer to "V", once it answered
    QByteArray identifiers;    // its answer to "w", once it answered
    // The answer to "t" after the records, as it came, and the PC's time then.
    struct ClockAnswer {
        QByteArray reply;
        QDateTime pcTime;
    };
    std::optional<ClockAnswer> clock;
};

// The target opened and held (refusing, with nothing sent, when that fails; waiting while
// another collect holds it); the frame, "w", "lr", then "l" until "END"; the new records and
// the moved pointer committed; with `clear`, "cl" in the same session. A stop or a broken
// answer keeps the new records received until then. Failures are told through `prompts`, one
// line each when nothing was sent.
Result collect(ReaderExchange& exchange, Prompts& prompts, CollectTarget& target,
               const Request& request, const Progress& progress = {});

// What the user is told when they stopped a collect.
QString stoppedText(const Result& result);

} // namespace ReaderCollect
