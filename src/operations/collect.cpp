#include "collect.h"

#include "clock.h"
#include "collect_match.h"
#include "collect_target.h"
#include "identification.h"
#include "link/reader_exchange.h"
#include "prompts/prompts.h"
#include "system/shown_path.h"
#include "upload.h"

#include <QEventLoop>
#include <QTimer>

namespace ReaderCollect
{

namespace
{

// How often a collect waiting for another one tries the target again.
constexpr int holdRetryMs = 100;
// How often a commit is tried on pointers that other collects moved meanwhile: each attempt
// follows another collect's commit, so a few are plenty.
constexpr int commitAttempts = 8;

// The headlines of the failures; the target's words for what failed follow.
const QString notStarted = QStringLiteral("Collect not started: ");
const QString notSaved = QStringLiteral("Collect failed: the new records were not saved\r");

void call(const std::function<void()>& step)
{
    if (step)
        step();
}

// One collect under way: the reader's records as they come, and what they take in the target.
class Run
{
public:
    Run(ReaderExchange& x, Prompts& prompts, CollectTarget& target, const Request& request,
        const Progress& progress)
        : x_(x), prompts_(prompts), target_(target), request_(request), progress_(progress)
    {
        result_.file = target_.where();
    }

    Result run()
    {
        if (!target_.open())
            return targetFailed(notStarted);
        const CollectTarget::Hold held = hold();
        if (held == CollectTarget::Hold::Failed)
            return targetFailed(notStarted);
        if (held == CollectTarget::Hold::Busy)
            return ended(Outcome::Stopped);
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
    // The target held, waiting while another collect holds it (told once); Busy when a stop
    // ended the wait.
    CollectTarget::Hold hold()
    {
        bool told = false;
        for (;;) {
            const CollectTarget::Hold held = target_.tryHold();
            if (held != CollectTarget::Hold::Busy)
                return held;
            if (!told)
                tell(QStringLiteral("Waiting for the collect under way into %1")
                         .arg(target_.name()));
            told = true;
            if (stopRequested())
                return held;
            // The other collect ends by itself (every wait on its line does); look again shortly.
            QEventLoop loop;
            QTimer::singleShot(holdRetryMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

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

    Result failed(const QString& text)
    {
        x_.closecomm();
        prompts_.message(text, Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
        return ended(Outcome::FileFailed);
    }

    // The headline, then what the target says failed.
    Result targetFailed(const QString& headline) { return failed(headline + target_.problem()); }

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

    // The new records among those received go to the target and count as taken; after
    // "END", with --clear, the reader is cleared and its pointer starts over.
    Result take(Outcome received)
    {
        const bool all = received == Outcome::Done;
        std::optional<CollectTarget::Move> move;
        // Another collect may move the pointers between their reading and this commit: the
        // commit then keeps nothing, and the records are placed again on the pointers as they
        // are now.
        for (int attempt = 0;; ++attempt) {
            const std::optional<QList<CollectState::Reader>> states = target_.pointers();
            if (!states)
                return targetFailed(notSaved);
            const CollectMatch::Match match =
                CollectMatch::match(*states, records_, all, identifiers_);
            // Too few records to tell which they continue: none counts as new, and the next
            // collect takes them.
            if (!match.decided)
                return closed(received);
            move = moveFor(*states, match, received);
            const CollectTarget::Commit committed = target_.commit(*move);
            if (committed == CollectTarget::Commit::Failed)
                return targetFailed(notSaved);
            if (committed == CollectTarget::Commit::Done) {
                if (match.reader < 0 && !states->isEmpty())
                    tell(QStringLiteral("No earlier collect into %1 took records of this reader "
                                        "(%2): all %3 records are new")
                             .arg(target_.name(), readerName())
                             .arg(records_.size()));
                result_.newRecords = records_.size() - match.firstNew;
                break;
            }
            if (attempt + 1 == commitAttempts)
                return failed(notSaved + QStringLiteral("%1: other collects kept moving its "
                                                        "pointers")
                                             .arg(target_.name()));
        }
        if (!all)
            return closed(received);
        result_.readerRecords = records_.size();
        if (request_.clear && !clear(*move))
            return targetFailed(QStringLiteral("The reader was cleared after its new records were "
                                               "saved, but its state could not start over\r"));
        if (request_.pcClock) {
            const ReaderClock::Reading time = ReaderClock::askTime(x_);
            result_.clock = Result::ClockAnswer{time.reply, request_.pcClock()};
        }
        return closed(Outcome::Done);
    }

    CollectTarget::Move moveFor(const QList<CollectState::Reader>& states,
                                const CollectMatch::Match& match, Outcome received) const
    {
        CollectTarget::Move move;
        move.readers = states;
        move.reader = match.reader < 0 ? int(move.readers.size()) : match.reader;
        if (match.reader < 0)
            move.readers.append(CollectState::Reader{});
        move.readers[move.reader] = {records_.size(),
                                     CollectState::recordsDigest(records_, records_.size()),
                                     identification_, identifiers_};
        move.records = records_.mid(match.firstNew);
        move.firstPosition = match.firstNew;
        move.status = statusWord(received);
        return move;
    }

    static QString statusWord(Outcome received)
    {
        if (received == Outcome::Done)
            return QStringLiteral("complete");
        return received == Outcome::Stopped ? QStringLiteral("stopped")
                                            : QStringLiteral("broken answer");
    }

    // "cl" right after the commit: a record read in between would be lost. The reader's
    // pointer then starts over, so its next records are all new even where they equal old
    // ones.
    bool clear(CollectTarget::Move move)
    {
        x_.send(QByteArrayLiteral("cl\r"));
        call(progress_.clearSent);
        x_.letAnswersArrive(1);
        x_.clearcomm();
        x_.discardInput();
        move.readers[move.reader].taken = 0;
        move.readers[move.reader].digest = CollectState::recordsDigest({}, 0);
        move.records.clear();
        move.status = QStringLiteral("cleared");
        return target_.startOver(move);
    }

    QString readerName() const
    {
        const QString identifiers = shownReaderText(identifiers_.trimmed());
        const QString line = shownReaderText(identification_.trimmed());
        return identifiers.isEmpty() ? line : line + QStringLiteral(", ") + identifiers;
    }

    ReaderExchange& x_;
    Prompts& prompts_;
    CollectTarget& target_;
    const Request& request_;
    const Progress& progress_;
    Result result_;
    QByteArray identification_;
    QByteArray identifiers_;
    QList<QByteArray> records_;
};

} // namespace

Result collect(ReaderExchange& x, Prompts& prompts, CollectTarget& target, const Request& request,
               const Progress& progress)
{
    return Run(x, prompts, target, request, progress).run();
}

QString stoppedText(const Result& result)
{
    return QStringLiteral("Collect stopped\rNew records kept: %1\r%2")
        .arg(result.newRecords)
        .arg(shownPath(result.file));
}

} // namespace ReaderCollect
