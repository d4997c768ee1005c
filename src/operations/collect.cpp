#include "collect.h"

#include "clock.h"
#include "collect_folder.h"
#include "collect_match.h"
#include "identification.h"
#include "link/reader_exchange.h"
#include "prompts/prompts.h"
#include "upload.h"
#include "upload_file.h"

#include <QDir>

namespace ReaderCollect
{

namespace
{

void call(const std::function<void()>& step)
{
    if (step)
        step();
}

// One collect under way: the reader's records as they come, and what they take in the folder.
class Run
{
public:
    Run(ReaderExchange& x, Prompts& prompts, const Request& request, const Progress& progress)
        : x_(x), prompts_(prompts), request_(request), progress_(progress),
          folder_(request.folder,
                  request.day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"))
    {
        result_.file = folder_.dayFilePath();
    }

    Result run()
    {
        const CollectFolder::Opened opened =
            folder_.open([this] { return stopRequested(); },
                         [this] {
                             tell(QStringLiteral("Waiting for the collect under way into %1")
                                      .arg(QDir::toNativeSeparators(request_.folder)));
                         });
        if (opened == CollectFolder::Opened::Stopped)
            return ended(Outcome::Stopped);
        if (opened == CollectFolder::Opened::Refused)
            return failed(folder_.problem());
        if (const Outcome frame = x_.startFrame(); frame != Outcome::Done)
            return ended(frame);
        identification_ = x_.replystr;
        result_.identification = identification_;
        const std::optional<QByteArray> identifiers = Identification::identifierReply(x_);
        if (!identifiers)
            return closed(Outcome::CommError);
        identifiers_ = *identifiers;
        result_.identifiers = identifiers_;
        const Outcome received = receive();
        return take(received);
    }

private:
    bool stopRequested() const { return progress_.stopRequested && progress_.stopRequested(); }

    void tell(const QString& text) { prompts_.message(text); }

    Result ended(Outcome outcome)
    {
        result_.outcome = outcome;
        return result_;
    }

    Result closed(Outcome outcome)
    {
        x_.closecomm();
        return ended(outcome);
    }

    Result failed(const QString& problem)
    {
        x_.closecomm();
        prompts_.message(problem, Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
        return ended(Outcome::FileFailed);
    }

    // "lr", then "l" until "END", a stop or a broken answer; the records kept in order.
    Outcome receive()
    {
        if (stopRequested())
            return Outcome::Stopped;
        ReaderUpload::startRecords(x_, progress_.stopRequested);
        for (;;) {
            if (stopRequested())
                return Outcome::Stopped;
            const ReaderUpload::RecordAnswer answer = ReaderUpload::nextRecord(x_);
            if (answer == ReaderUpload::RecordAnswer::Broken) {
                x_.commerror();
                return Outcome::CommError;
            }
            if (answer == ReaderUpload::RecordAnswer::End) {
                call(progress_.endReceived);
                return Outcome::Done;
            }
            records_ << x_.replystr;
            if (progress_.received)
                progress_.received(records_.size());
        }
    }

    // The new records among those received go to the day file and count as taken; after
    // "END", with --clear, the reader is cleared and its state starts over.
    Result take(Outcome received)
    {
        const bool all = received == Outcome::Done;
        const QList<CollectState::Reader>& states = folder_.state().readers;
        const CollectMatch::Match match = CollectMatch::match(states, records_, all, identifiers_);
        // Too few records to tell which they continue: none counts as new, and the next
        // collect takes them.
        if (!match.decided)
            return closed(received);
        if (match.reader < 0 && !states.isEmpty())
            tell(QStringLiteral("No earlier collect into %1 took records of this reader (%2): "
                                "all %3 records are new")
                     .arg(QDir::toNativeSeparators(request_.folder), readerName())
                     .arg(records_.size()));
        QByteArray lines;
        for (qsizetype i = match.firstNew; i < records_.size(); ++i)
            lines += UploadFile::lineFor(records_.at(i));
        QList<CollectState::Reader> readers = states;
        const int index = match.reader < 0 ? int(readers.size()) : match.reader;
        if (match.reader < 0)
            readers.append(CollectState::Reader{});
        readers[index] = {records_.size(), CollectState::recordsDigest(records_, records_.size()),
                          identification_, identifiers_};
        if (!folder_.commit(lines, readers))
            return failed(folder_.problem());
        result_.newRecords = records_.size() - match.firstNew;
        if (!all)
            return closed(received);
        result_.readerRecords = records_.size();
        if (request_.clear && !clear(readers, index))
            return failed(folder_.problem());
        if (request_.pcClock) {
            const ReaderClock::Reading time = ReaderClock::askTime(x_);
            result_.clock = Result::ClockAnswer{time.reply, request_.pcClock()};
        }
        return closed(Outcome::Done);
    }

    // "cl" right after the state is on the disk: a record read in between would be lost. The
    // reader's state then starts over, so its next records are all new even where they equal
    // old ones.
    bool clear(QList<CollectState::Reader> readers, int index)
    {
        x_.send(QByteArrayLiteral("cl\r"));
        call(progress_.clearSent);
        x_.letAnswersArrive(1);
        x_.clearcomm();
        x_.discardInput();
        readers[index].taken = 0;
        readers[index].digest = CollectState::recordsDigest({}, 0);
        return folder_.commit({}, readers,
                              QStringLiteral("The reader was cleared after its new records were "
                                             "saved, but its state could not start over"));
    }

    QString readerName() const
    {
        const QString identifiers = QString::fromLatin1(identifiers_).trimmed();
        const QString line = QString::fromLatin1(identification_).trimmed();
        return identifiers.isEmpty() ? line : line + QStringLiteral(", ") + identifiers;
    }

    ReaderExchange& x_;
    Prompts& prompts_;
    const Request& request_;
    const Progress& progress_;
    CollectFolder folder_;
    Result result_;
    QByteArray identification_;
    QByteArray identifiers_;
    QList<QByteArray> records_;
};

} // namespace

Result collect(ReaderExchange& x, Prompts& prompts, const Request& request,
               const Progress& progress)
{
    return Run(x, prompts, request, progress).run();
}

QString stoppedText(const Result& result)
{
    return QStringLiteral("Collect stopped\rNew records kept: %1\r%2")
        .arg(result.newRecords)
        .arg(QDir::toNativeSeparators(result.file));
}

} // namespace ReaderCollect
