#include "upload.h"

#include "link/reader_exchange.h"
#include "prompts/prompts.h"
#include "system/shown_path.h"
#include "upload_file.h"

namespace ReaderUpload
{

namespace
{

// A record comes as at most 500 characters; 250 ms without a character means the reader has
// stopped answering.
constexpr int recordLimit = 500;
constexpr int recordWaitMs = 250;

// What the reader's answer to "l" is. A record is whole only when its CR came in time: a reply
// cut off by silence or by a lost line, or one running past the limit, is part of a record,
// and writing it as one would put a damaged line in the file (and the rest of it, arriving
// late, would be taken for the next record). The end marker alone may come without its CR.
RecordAnswer classify(bool complete, const QByteArray& reply)
{
    if (reply == "END")
        return complete ? RecordAnswer::End : RecordAnswer::EndWithoutCr;
    if (complete && reply.size() <= recordLimit)
        return RecordAnswer::Record;
    return RecordAnswer::Broken;
}

void call(const std::function<void()>& step)
{
    if (step)
        step();
}

// One upload under way: the exchange, where the user is told, the file and the caller's
// progress, and how each way of ending leaves them.
class UnderWay
{
public:
    UnderWay(ReaderExchange& exchange, Prompts& prompts, UploadFile& file, const Progress& progress)
        : exchange_(exchange), prompts_(prompts), file_(file), progress_(progress)
    {
    }

    bool stopRequested() const { return progress_.stopRequested && progress_.stopRequested(); }

    // A stop before the file was created: the port let go, the file left as it was.
    Result stopBeforeTheFile()
    {
        exchange_.closecomm();
        call(progress_.ended);
        return {Outcome::Stopped, 0, false};
    }

    // A file that fails ends the upload: port and file let go, progress ended, user told.
    Result abandon(const QString& action, qint64 records)
    {
        exchange_.closecomm();
        file_.close();
        call(progress_.ended);
        tellNotSaved(action);
        return {Outcome::FileFailed, records};
    }

    // Ends the upload before the end marker: port released, progress ended, and the file
    // closed with the whole records it holds.
    Result endEarly(Outcome outcome, qint64 records)
    {
        exchange_.closecomm();
        call(progress_.ended);
        if (!file_.close()) {
            tellNotSaved(QStringLiteral("Cannot write "));
            return {Outcome::FileFailed, records};
        }
        return {outcome, records};
    }

    // The end marker came: complete only when every line reached the file and it closed
    // cleanly.
    Result finish(qint64 records)
    {
        call(progress_.ended);
        const bool saved = file_.close();
        exchange_.closecomm();
        if (!saved) {
            tellNotSaved(QStringLiteral("Cannot write "));
            return {Outcome::FileFailed, records};
        }
        return {Outcome::Done, records};
    }

private:
    // Says that not every record reached the file, naming it and the system's reason.
    void tellNotSaved(const QString& action)
    {
        prompts_.message(QStringLiteral("Upload failed: the records were not all saved\r") +
                             action + shownPath(file_.path()) + '\r' + file_.errorString(),
                         Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
    }

    ReaderExchange& exchange_;
    Prompts& prompts_;
    UploadFile& file_;
    const Progress& progress_;
};

} // namespace

QString progressText(qint64 count)
{
    return QStringLiteral("Records Uploaded: %1").arg(count, 5, 10, QLatin1Char('0'));
}

QString stoppedText(const Result& result, const QString& path)
{
    if (!result.fileWritten)
        return QStringLiteral("Upload stopped\rNothing was saved: %1 was left as it was")
            .arg(shownPath(path));
    return QStringLiteral("Upload stopped\rRecords saved: %1\r%2")
        .arg(result.records)
        .arg(shownPath(path));
}

void startRecords(ReaderExchange& exchange, const std::function<bool()>& stop)
{
    exchange.send(QByteArrayLiteral("lr\r"));
    // Whatever the reader answers to "lr" is dropped with the leftovers before the first
    // request; on the line it may still be coming, so let it come first.
    exchange.letAnswersArrive(1, stop);
}

RecordAnswer nextRecord(ReaderExchange& exchange)
{
    // Leftovers are dropped before the request, not after it: at 9600 baud nothing of the
    // answer can be back in between, and a reader that answers at once keeps its answer.
    exchange.clearcomm();
    exchange.discardInput();
    exchange.send(QByteArrayLiteral("l\r"));
    QByteArray& reply = exchange.replystr;
    reply.clear();
    // One character past the limit tells a record of the full 500 from a longer line.
    const bool complete = exchange.getinput(reply, recordLimit + 1, recordWaitMs);
    return classify(complete, reply);
}

Result upload(ReaderExchange& exchange, Prompts& prompts, UploadFile& file,
              const Progress& progress)
{
    UnderWay underWay(exchange, prompts, file, progress);
    if (const Outcome opened = exchange.startFrame(); opened != Outcome::Done)
        return {opened, 0, false};
    // The file is created (an existing one emptied) only once the upload goes ahead: a stop
    // asked for until then leaves it as it was.
    if (underWay.stopRequested())
        return underWay.stopBeforeTheFile();
    startRecords(exchange, progress.stopRequested);
    if (underWay.stopRequested())
        return underWay.stopBeforeTheFile();
    if (!file.create())
        return underWay.abandon(QStringLiteral("Cannot create "), 0);

    // Not a 16-bit count: a reader holding more than 32,767 records loses none of them.
    qint64 count = 0;
    call(progress.started);
    for (;;) {
        if (underWay.stopRequested())
            return underWay.endEarly(Outcome::Stopped, count);
        const RecordAnswer answer = nextRecord(exchange);
        if (answer == RecordAnswer::Broken) {
            // The whole records already received stay in the file.
            exchange.commerror();
            return underWay.endEarly(Outcome::CommError, count);
        }
        if (answer == RecordAnswer::End || answer == RecordAnswer::EndWithoutCr)
            break;
        if (!file.append(exchange.replystr))
            return underWay.abandon(QStringLiteral("Cannot write "), count);
        ++count;
        if (progress.recorded)
            progress.recorded(count);
    }

    return underWay.finish(count);
}

} // namespace ReaderUpload
