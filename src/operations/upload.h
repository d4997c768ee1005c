#pragma once

#include "link/outcome.h"

#include <QString>
#include <functional>

class Prompts;
class ReaderExchange;
class UploadFile;

// The upload: "lr" rewinds the reader's records, each "l" brings the next one until the
// reader answers "END", and every record goes into the upload file as it comes.
namespace ReaderUpload
{

// What the caller follows along with; every member may be left empty.
struct Progress {
    std::function<void()> started;              // the file is there, records come next
    std::function<void(qint64 count)> recorded; // a record reached the file
    std::function<void()> ended;                // no more records, whatever the reason
    std::function<bool()> stopRequested;        // asked after each record
};

struct Result {
    Outcome outcome = Outcome::Done;
    qint64 records = 0;      // whole records in the file
    bool fileWritten = true; // false when the upload ended before it created (emptied) the file
};

// The reader's answer to one "l".
enum class RecordAnswer {
    Record, // a whole record, in the exchange's replystr
    End,    // the end marker: no more records
    // "END" that silence ended rather than its CR: the end to an upload, but perhaps the first
    // three characters of a record that the reader paused in.
    EndWithoutCr,
    Broken, // no usable answer: the reader stopped answering or the line broke
};

// "lr": the reader rewinds its records. Its answer, if any, is let arrive and dropped.
void startRecords(ReaderExchange& exchange, const std::function<bool()>& stop = {});
// "l": the next record, left in the exchange's replystr when it is one.
RecordAnswer nextRecord(ReaderExchange& exchange);

// "Records Uploaded: " and the count, at least five digits with leading zeros.
QString progressText(qint64 count);
// What the user is told when they stopped an upload: the records kept and where, or that the
// file was left as it was.
QString stoppedText(const Result& result, const QString& path);

// The frame, "lr", then the file created and filled one record at a time. A stop is looked at
// from the reader check on: before the file is created it leaves the file as it was; after,
// the file keeps the whole records received. A broken answer
// ends it with the communication error, a file that fails with a box (through `prompts`) naming
// the file and the system's reason; the whole records received before stay in the file either
// way.
Result upload(ReaderExchange& exchange, Prompts& prompts, UploadFile& file,
              const Progress& progress = {});

} // namespace ReaderUpload
