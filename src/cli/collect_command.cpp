// zr-reader collect: the command line's side of a collect, what it prints and when.
#include "console_prompts.h"
#include "operations/collect.h"
#include "operations/upload.h"
#include "reader_command.h"

#include <QDir>

Outcome ReaderCommand::collect(const ReaderRequest& request, ReaderExchange& x, Prompts& prompts)
{
    ReaderCollect::Request wanted{request.folder, now_().date(), request.clearAfter};
    ReaderCollect::Progress progress;
    progress.stopRequested = [this] { return stopRequested_; };
    bool progressWritten = false;
    if (progressShown_) {
        progress.received = [this, &progressWritten](qint64 count) {
            errors_.write('\r' + ReaderUpload::progressText(count).toLatin1());
            progressWritten = true;
        };
    }
    const ReaderCollect::Result result = ReaderCollect::collect(x, prompts, wanted, progress);
    if (progressWritten)
        errors_.write("\n");
    if (result.outcome == Outcome::Stopped)
        ConsolePrompts(errors_).tell(ReaderCollect::stoppedText(result));
    if (result.outcome != Outcome::Done)
        return result.outcome;
    print(QByteArray::number(result.newRecords));
    print(QByteArray::number(result.readerRecords));
    if (result.newRecords > 0)
        print(QDir::toNativeSeparators(result.file).toLocal8Bit());
    return Outcome::Done;
}
