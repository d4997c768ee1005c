// zr-reader collect: the command line's side of a collect, what it prints and when.
#include "collect/collect_address.h"
#include "collect/collect_targets.h"
#include "console_prompts.h"
#include "operations/clock.h"
#include "operations/collect.h"
#include "operations/upload.h"
#include "reader_command.h"
#include "system/write_whole.h"

#include <QDir>
#include <QIODevice>

namespace
{

// The collect's messages, each on a line of its own: a progress line being rewritten in place
// is ended first.
class AfterProgress : public Prompts
{
public:
    // Keeps references only, so the prompts and the error device must outlive this object.
    AfterProgress(Prompts& prompts, QIODevice& errors) : prompts_(prompts), errors_(errors) {}

    void showProgress(qint64 count)
    {
        // The carriage return with no line feed makes each count overwrite the one before. The
        // line stays open until endProgress() ends it.
        errors_.write('\r' + ReaderUpload::progressText(count).toLatin1());
        shown_ = true;
    }
    void endProgress()
    {
        // The flag makes a second call harmless: after a message has ended the line, the call that
        // follows the collect adds no blank line.
        if (shown_)
            errors_.write("\n");
        shown_ = false;
    }

    Answer message(const QString& text, Buttons buttons, Icon icon, const QString& detail,
                   Default defaultButton) override
    {
        endProgress();
        return prompts_.message(text, buttons, icon, detail, defaultButton);
    }
    std::optional<QString> saveFile(const SaveRequest& request) override
    {
        return prompts_.saveFile(request);
    }
    std::optional<QString> askText(const QString& question, const QString& initial) override
    {
        return prompts_.askText(question, initial);
    }

private:
    Prompts& prompts_;
    QIODevice& errors_;
    bool shown_ = false;
};

} // namespace

void ReaderCommand::noteFigures(const ReaderCollect::Result& result)
{
    MetricsText::CollectFigures& figures = collectFigures_;
    figures.newRecords = result.newRecords;
    if (result.outcome == Outcome::Done || result.outcome == Outcome::NotCleared)
        figures.recordsHeld = result.readerRecords;
    if (!result.identification.isEmpty()) {
        figures.identification = result.identification;
        figures.identifiers = result.identifiers;
    }
    if (!result.clock)
        return;
    const QDateTime pcTime = result.clock->pcTime;
    // A missing or garbled answer leaves the offset out: the records are what a collect is for.
    if (const std::optional<QDateTime> time =
            ReaderClock::readerDateTime(result.clock->reply, pcTime.date().year()))
        figures.clockOffset = ReaderClock::offsetFromPc(*time, pcTime, 0).seconds;
}

Outcome ReaderCommand::collect(const ReaderRequest& request, ReaderExchange& exchange)
{
    const std::unique_ptr<CollectTarget> target =
        CollectTargets::make(request.target, now_().date(), request.port);
    ReaderCollect::Request wanted{request.clearAfter, {}};
    // The figures tell the reader's clock too: "t" once, after the records.
    if (!request.metrics.isEmpty())
        wanted.pcClock = now_;
    AfterProgress told(prompts_, errors_);
    ReaderCollect::Progress progress;
    progress.stopRequested = [this] { return stopRequested_; };
    if (progressShown_)
        progress.received = [&told](qint64 count) { told.showProgress(count); };
    const ReaderCollect::Result result =
        ReaderCollect::collect(exchange, told, *target, wanted, progress);
    told.endProgress();
    noteFigures(result);
    if (result.outcome == Outcome::Stopped)
        prompts_.tell(ReaderCollect::stoppedText(result));
    // Records saved on a reader left uncleared are told as saved ones are.
    if (result.outcome != Outcome::Done && result.outcome != Outcome::NotCleared)
        return result.outcome;
    print(QByteArray::number(result.newRecords));
    print(QByteArray::number(result.readerRecords));
    // A day file in the system's own form; a database's address as the user wrote it.
    if (result.newRecords > 0)
        print((request.target.kind == CollectAddress::Kind::Folder
                   ? QDir::toNativeSeparators(result.file)
                   : result.file)
                  .toLocal8Bit());
    return result.outcome;
}

// Takes no ReaderExchange: the records come from the target, not from the reader.
Outcome ReaderCommand::records(const ReaderRequest& request)
{
    QString problem;
    const std::optional<QByteArray> lines =
        CollectTargets::recordLines(request.target, request.day, &problem);
    // Only a missing value is a failure. A target with no lines for the day gives an empty array,
    // which is written as nothing and counts as done.
    if (!lines) {
        prompts_.tell(QStringLiteral("Cannot read the records: ") + problem);
        return Outcome::FileFailed;
    }
    if (writeWhole(out_, *lines))
        return Outcome::Done;
    prompts_.tell(QStringLiteral("Cannot write the result to standard output\r") +
                  out_.errorString());
    return Outcome::FileFailed;
}
