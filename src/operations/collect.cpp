#include "collect.h"

#include "clock.h"
#include "collect_match.h"
#include "collect_target.h"
#include "identification.h"
#include "link/reader_exchange.h"
#include "prompts/prompts.h"
#include "system/shown_path.h"
#include "upload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <utility>

namespace ReaderCollect
{

namespace
{

// How often a collect waiting for another one tries the target again.
constexpr int holdRetryMs = 100;
// How often a commit is tried on pointers that other collects moved meanwhile: each attempt
// follows another collect's commit, so a few are plenty.
constexpr int commitAttempts = 8;
// "cl" erases whatever the reader holds, also a record read after "END": it goes only this
// soon after "END", and a commit that takes longer leaves the reader as it is that night.
constexpr qint64 clearWithinMs = 2000;

// The headlines of the failures; the target's words for what failed follow.
const QString notStarted = QStringLiteral("Collect not started: ");
const QString notSaved = QStringLiteral("Collect failed: the new records were not saved\r");
const QString notKnown =
    QStringLiteral("Collect failed: it is not known whether the new records were saved (the "
                   "next collect takes any that were not)\r");
const QString notCleared = QStringLiteral("The new records were saved, but the reader was not "
                                          "cleared: ");

void call(const std::function<void()>& step)
{
    if (step)
        step();
}

// What the line showed besides the reader's answers: a line that echoes is no reader, and a
// reader that talks unasked (RS232 logging on) may have had its answers displaced.
struct LineSeen {
    bool echoed = false;       // an answer was the command just sent
    qint64 unasked = 0;        // characters that came with no command to answer
    bool endWithoutCr = false; // "END" ended by silence, perhaps the start of a record
};

// One collect under way: the reader's records as they come, and what they take in the target.
class Collect
{
public:
    Collect(ReaderExchange& exchange, Prompts& prompts, CollectTarget& target,
            const Request& request, const Progress& progress)
        : exchange_(exchange), prompts_(prompts), target_(target), request_(request),
          progress_(progress)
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
        if (const Outcome frame = exchange_.startFrame(); frame != Outcome::Done)
            return ended(frame);
        identification_ = exchange_.replystr;
        if (identification_ == "V")
            return echoRefused();
        result_.identification = identification_;
        const std::optional<QByteArray> identifiers = Identification::identifierReply(exchange_);
        if (!identifiers)
            return closed(Outcome::CommError);
        if (*identifiers == "w")
            return echoRefused();
        identifiers_ = *identifiers;
        result_.identifiers = identifiers_;
        const Outcome received = receive();
        if (seen_.echoed)
            return echoRefused();
        if (seen_.unasked > 0)
            return unaskedRefused();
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
    void warn(const QString& text)
    {
        prompts_.message(text, Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
    }

    Result ended(Outcome outcome)
    {
        result_.outcome = outcome;
        return result_;
    }

    Result closed(Outcome outcome)
    {
        exchange_.closecomm();
        return ended(outcome);
    }

    Result failed(const QString& text)
    {
        exchange_.closecomm();
        warn(text);
        return ended(Outcome::FileFailed);
    }

    // The headline, then what the target says failed. A target whose wait a stop cut short
    // (a database's answer, ended from outside) ends as a stop.
    Result targetFailed(const QString& headline)
    {
        failed(headline + target_.problem());
        QCoreApplication::processEvents();
        if (stopRequested())
            result_.outcome = Outcome::Stopped;
        return result_;
    }

    Result echoRefused()
    {
        exchange_.closecomm();
        warn(QStringLiteral("Collect refused: the line echoes what is sent, so what answers is no "
                            "reader (a loopback plug, a wrong cable, or a modem in echo mode): "
                            "nothing was stored and the reader was not cleared"));
        result_ = Result{};
        result_.file = target_.where();
        return ended(Outcome::CommError);
    }

    // Answers another line may have displaced cannot be told from the reader's own: none is
    // taken, and the reader keeps them all for the next collect.
    Result unaskedRefused()
    {
        exchange_.closecomm();
        warn(QStringLiteral("Collect failed: the reader sent lines nobody asked for during the "
                            "upload, so RS232 logging may be on: no record was taken and the "
                            "reader was not cleared (the next collect takes them)"));
        return ended(Outcome::CommError);
    }

    // Characters that came unasked since the last look, the line's own line ends aside.
    qint64 unaskedSinceLastLook()
    {
        exchange_.clearcomm();
        return exchange_.takeDroppedCount();
    }

    // "lr", then "l" until "END", a stop or a broken answer; the records kept in order.
    Outcome receive()
    {
        if (stopRequested())
            return Outcome::Stopped;
        ReaderUpload::startRecords(exchange_, progress_.stopRequested);
        // What the reader sends after "lr" is its own, and dropped before the first "l".
        bool first = true;
        for (;;) {
            if (stopRequested())
                return Outcome::Stopped;
            const ReaderUpload::RecordAnswer answer = ReaderUpload::nextRecord(exchange_);
            const qint64 unasked = exchange_.takeDroppedCount();
            if (!std::exchange(first, false))
                seen_.unasked += unasked;
            if (exchange_.replystr == "l") {
                seen_.echoed = true;
                return Outcome::CommError;
            }
            if (answer == ReaderUpload::RecordAnswer::Broken) {
                exchange_.commerror();
                return Outcome::CommError;
            }
            if (answer == ReaderUpload::RecordAnswer::End ||
                answer == ReaderUpload::RecordAnswer::EndWithoutCr) {
                sinceEnd_.start();
                seen_.endWithoutCr = answer == ReaderUpload::RecordAnswer::EndWithoutCr;
                seen_.unasked += unaskedSinceLastLook();
                call(progress_.endReceived);
                return Outcome::Done;
            }
            records_ << exchange_.replystr;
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
            if (committed == CollectTarget::Commit::Unknown)
                return targetFailed(notKnown);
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
        Outcome outcome = Outcome::Done;
        if (request_.clear) {
            const std::optional<Result> clearFailed = clear(*move, &outcome);
            if (clearFailed)
                return *clearFailed;
        }
        if (request_.pcClock) {
            const ReaderClock::Reading time = ReaderClock::askTime(exchange_);
            result_.clock = Result::ClockAnswer{time.reply, request_.pcClock()};
        }
        return closed(outcome);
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

    // Why "cl" may not go now, in words; empty when it may. Only an upload whose every answer
    // was the reader's, ended by "END" and its CR, and saved within the bound may be erased.
    QString whyNotClear()
    {
        if (seen_.endWithoutCr)
            return QStringLiteral("\"END\" came without its CR, so it may have begun a record: "
                                  "the records from there on stay in the reader for the next "
                                  "collect");
        if (const qint64 took = sinceEnd_.elapsed(); took > clearWithinMs)
            return QStringLiteral("saving them took %1 ms, and \"cl\" goes only within %2 ms "
                                  "of \"END\" (a record read meanwhile would be erased unread)")
                .arg(took)
                .arg(clearWithinMs);
        if (unaskedSinceLastLook() > 0)
            return QStringLiteral("it sent lines nobody asked for after \"END\", so RS232 "
                                  "logging may be on");
        return {};
    }

    // "cl" right after the commit: a record read in between would be lost. Only once the
    // reader shows it is empty does its pointer start over, so that its next records are all
    // new even where they equal old ones; until then the pointer stays where the commit left
    // it, and the next collect neither loses nor repeats a record. A failure to start over is
    // returned; a reader left uncleared sets `outcome`.
    std::optional<Result> clear(CollectTarget::Move move, Outcome* outcome)
    {
        if (const QString why = whyNotClear(); !why.isEmpty()) {
            warn(notCleared + why);
            *outcome = Outcome::NotCleared;
            return std::nullopt;
        }
        exchange_.send(QByteArrayLiteral("cl\r"));
        call(progress_.clearSent);
        if (!shownEmpty()) {
            warn(QStringLiteral("The reader was sent \"cl\" after its new records were saved, but "
                                "did not show that it is empty: its pointer stays where this "
                                "collect left it, so the next collect neither loses nor repeats "
                                "a record"));
            *outcome = Outcome::NotCleared;
            return std::nullopt;
        }
        move.readers[move.reader].taken = 0;
        move.readers[move.reader].digest = CollectState::recordsDigest({}, 0);
        move.records.clear();
        move.status = QStringLiteral("cleared");
        if (target_.startOver(move))
            return std::nullopt;
        return targetFailed(QStringLiteral("The reader was cleared after its new records were "
                                           "saved, but its state could not start over\r"));
    }

    // After "cl": a fresh "lr" and an "l" answered "END" and its CR, with nothing else on the
    // line, show the reader empty.
    bool shownEmpty()
    {
        // "cl"'s own answer, where the reader gives one; anything after it was not asked for.
        exchange_.letAnswersArrive(1);
        const qint64 afterClear = unaskedSinceLastLook();
        ReaderUpload::startRecords(exchange_);
        const ReaderUpload::RecordAnswer answer = ReaderUpload::nextRecord(exchange_);
        exchange_.takeDroppedCount(); // what "lr" answered
        return afterClear == 0 && answer == ReaderUpload::RecordAnswer::End &&
               unaskedSinceLastLook() == 0;
    }

    QString readerName() const
    {
        const QString identifiers = shownReaderText(identifiers_.trimmed());
        const QString line = shownReaderText(identification_.trimmed());
        return identifiers.isEmpty() ? line : line + QStringLiteral(", ") + identifiers;
    }

    ReaderExchange& exchange_;
    Prompts& prompts_;
    CollectTarget& target_;
    const Request& request_;
    const Progress& progress_;
    Result result_;
    QByteArray identification_;
    QByteArray identifiers_;
    QList<QByteArray> records_;
    LineSeen seen_;
    QElapsedTimer sinceEnd_;
};

} // namespace

Result collect(ReaderExchange& exchange, Prompts& prompts, CollectTarget& target,
               const Request& request, const Progress& progress)
{
    return Collect(exchange, prompts, target, request, progress).run();
}

QString stoppedText(const Result& result)
{
    return QStringLiteral("Collect stopped\rNew records kept: %1\r%2")
        .arg(result.newRecords)
        .arg(shownPath(result.file));
}

} // namespace ReaderCollect
