/*
 * Carries out one request and turns its outcome into an exit status. run() clears what the
 * previous run left, sends the port-listing and records commands their own way, and sets up an
 * exchange on one port for the others, which perform() dispatches. Results pass through print(),
 * whose failure flag statusFor() turns into a failed status. Figures gathered along the way are
 * published last, once the status is known.
 */
#include "reader_command.h"

#include "console_prompts.h"
#include "link/reader_exchange.h"
#include "link/serial_port.h"
#include "operations/clock.h"
#include "operations/identification.h"
#include "operations/reader_probe.h"
#include "operations/settings.h"
#include "operations/upload.h"
#include "operations/upload_file.h"
#include "port_lines.h"
#include "system/shown_path.h"
#include "system/write_whole.h"

#include <QFileInfo>
#include <QIODevice>
#include <QTimer>

// Several outcomes share a status, so a caller that needs to tell them apart must use the Outcome
// itself. The return after the switch answers for a value outside the cases.
int exitStatusFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done:
        return ExitStatus::done;
    case Outcome::NoPortSelected:
    case Outcome::Refused:
        return ExitStatus::usage;
    case Outcome::PortUnavailable:
        return ExitStatus::portUnavailable;
    case Outcome::NotConnected:
    case Outcome::CommError:
    case Outcome::IdsNotSent:
    case Outcome::ClockOff:
        return ExitStatus::readerFailed;
    case Outcome::FileFailed:
        return ExitStatus::fileFailed;
    case Outcome::Stopped:
        return ExitStatus::interrupted;
    case Outcome::NotCleared:
        return ExitStatus::notCleared;
    }
    return ExitStatus::readerFailed;
}

ReaderCommand::ReaderCommand(SerialPort& comm, QIODevice& out, QIODevice& errors)
    : comm_(comm), out_(out), errors_(errors), prompts_(errors)
{
}

int ReaderCommand::run(const ReaderRequest& request)
{
    // Without these resets a second run on the same object would inherit a failed output or old
    // figures. stopRequested_ is not reset, so a stop asked for before the run still counts.
    outputFailed_ = false;
    collectFigures_ = {};
    clockFigures_ = {};
    if (request.command == ReaderRequest::Command::Ports)
        return statusFor(ports(request.probe));
    if (request.command == ReaderRequest::Command::Records)
        return statusFor(records(request));
    // Refused before the exchange is created, so a bad metrics path ends the run with nothing
    // asked of the reader.
    if (refusesMetrics(request))
        return ExitStatus::usage;

    // Port 1 or 2 as the window maps them; any other value names the device itself, and
    // stands in for port 1.
    int port = 1;
    if (request.port == QLatin1String("2"))
        port = 2;
    else if (request.port != QLatin1String("1"))
        comm_.setDeviceFor(1, request.port);

    // The function handed to the exchange is true for the one selected port. The timer is declared
    // first so that it outlives the exchange that uses it.
    QTimer replyTimer;
    ReaderExchange exchange(comm_, prompts_, replyTimer,
                            [port](int option) { return option == port; });
    // The command must finish first, since it fills in the figures; publishMetrics() may then end
    // the run with another status than the one passed in.
    const int status = statusFor(perform(request, exchange));
    return request.metrics.isEmpty() ? status : publishMetrics(request, status);
}

// Only Done is overridden. With lost output, Done gives 4, while NotConnected keeps its own 1.
int ReaderCommand::statusFor(Outcome outcome) const
{
    // Done on the line, yet a result that did not reach standard output is no success.
    return exitStatusFor(outputFailed_ && outcome == Outcome::Done ? Outcome::FileFailed : outcome);
}

Outcome ReaderCommand::perform(const ReaderRequest& request, ReaderExchange& exchange)
{
    using Command = ReaderRequest::Command;
    switch (request.command) {
    case Command::Identify: {
        const Identification::Line line = Identification::identify(exchange);
        // Nothing is printed unless the whole answer came, so a script never takes a failed
        // reading for a result.
        if (line.outcome == Outcome::Done)
            printReaderBytes(line.text.toLatin1());
        return line.outcome;
    }
    case Command::ReadIds: {
        const Identification::Identifiers ids = Identification::readIdentifiers(exchange);
        if (ids.outcome == Outcome::Done) {
            printReaderBytes(ids.id1.toLatin1());
            printReaderBytes(ids.id2.toLatin1());
        }
        return ids.outcome;
    }
    case Command::WriteIds:
        return Identification::writeIdentifiers(exchange, prompts_, request.id1, request.id2);
    case Command::ReadClock:
        return readClock(exchange);
    case Command::CheckClock:
        return checkClock(exchange, request.tolerance);
    case Command::SetClock:
        return setClock(exchange);
    case Command::Logging:
        return ReaderSettings::setSwitch(exchange, 's', request.on);
    case Command::Duplicates:
        return ReaderSettings::setSwitch(exchange, 'd', request.on);
    case Command::Comma:
        return ReaderSettings::setSwitch(exchange, 'y', request.on);
    case Command::SetParams:
        return ReaderSettings::setParameters(exchange, request.parameters);
    case Command::Clear:
        return ReaderSettings::clearReaderData(exchange);
    case Command::Upload:
        return upload(request, exchange);
    case Command::Collect:
        return collect(request, exchange);
    // None of these reaches the reader through here: run() has already dealt with Ports and
    // Records. Were one to arrive, Refused would end it with the usage status.
    case Command::Help:
    case Command::Version:
    case Command::Ports:
    case Command::Records:
        break;
    }
    return Outcome::Refused;
}

Outcome ReaderCommand::readClock(ReaderExchange& exchange)
{
    const ReaderClock::Reading reading = ReaderClock::readDateTime(exchange);
    if (reading.outcome != Outcome::Done)
        return reading.outcome;
    // The PC's current year goes into the check of the reader's time. With no valid time, nothing
    // is printed and the run counts as a communication error.
    const std::optional<QDateTime> time =
        ReaderClock::validTime(reading, now_().date().year(), exchange, prompts_);
    if (!time)
        return Outcome::CommError;
    print(ReaderClock::isoText(*time).toLatin1());
    return Outcome::Done;
}

Outcome ReaderCommand::checkClock(ReaderExchange& exchange, int tolerance)
{
    const ReaderClock::Reading reading = ReaderClock::readDateTime(exchange);
    if (reading.outcome != Outcome::Done)
        return reading.outcome;
    // The reader answered just now: the PC's time to set against it is this moment's.
    const QDateTime pcTime = now_();
    const std::optional<QDateTime> time =
        ReaderClock::validTime(reading, pcTime.date().year(), exchange, prompts_);
    if (!time)
        return Outcome::CommError;
    const ReaderClock::Offset offset = ReaderClock::offsetFromPc(*time, pcTime, tolerance);
    // Noted before the offset is judged, so the metrics show it even when the clock is too far
    // off.
    clockFigures_.clockOffset = offset.seconds;
    print(ReaderClock::isoText(*time).toLatin1());
    const QByteArray seconds = QByteArray::number(offset.seconds);
    // number() writes a minus but no plus, so the plus is added here: 5 prints as "+5", 0 as "0"
    // and -3 as "-3".
    print(offset.seconds > 0 ? '+' + seconds : seconds);
    if (offset.within())
        return Outcome::Done;
    prompts_.tell(offset.tooFarText());
    return Outcome::ClockOff;
}

Outcome ReaderCommand::setClock(ReaderExchange& exchange)
{
    // The time is taken inside the callback, when the text to send is asked for, and kept in
    // `sent`. timeSet() can then judge the reply against the very time that was sent, not an
    // earlier one.
    QDateTime sent;
    const ReaderClock::Reading reading = ReaderClock::setDateTime(exchange, [this, &sent] {
        sent = now_();
        return ReaderClock::dateTimeText(sent);
    });
    if (reading.outcome != Outcome::Done)
        return reading.outcome;
    const ReaderClock::TimeSet set = ReaderClock::timeSet(sent, reading.reply);
    // What the reader holds is printed even if it did not take the new time; the message and the
    // failure follow.
    if (set.readBack)
        print(ReaderClock::isoText(*set.readBack).toLatin1());
    if (set.taken)
        return Outcome::Done;
    prompts_.tell(set.notTakenText());
    return Outcome::CommError;
}

Outcome ReaderCommand::ports(bool probe)
{
    // Without a probe, even an empty list is Done. With one, at least one reader must answer, or
    // the outcome is NotConnected.
    const QList<ListedPort> listed = listPorts(portSource_, comm_);
    if (!probe) {
        for (const ListedPort& port : listed)
            print(portLine(port));
        return Outcome::Done;
    }
    ReaderProbe::Prober prober(comm_);
    QList<ReaderProbe::Probed> probed;
    // Each line as soon as its port has been tried: a probe takes a tenth of a second or so.
    for (const ListedPort& port : listed) {
        // Results are also kept, because the verdict and its message need all of them together.
        probed.append({port, prober.probe(port.port.device)});
        print(probedLine(probed.constLast(), readerOutput_));
    }
    if (!ReaderProbe::readersAmong(probed).isEmpty())
        return Outcome::Done;
    prompts_.tell(ReaderProbe::noReaderText(probed));
    return Outcome::NotConnected;
}

Outcome ReaderCommand::upload(const ReaderRequest& request, ReaderExchange& exchange)
{
    // Both file checks come before the upload starts, so no records are requested for a file
    // already known to be unusable. Standard output skips them, as "-" names no file.
    const bool toStandardOutput = request.file == QLatin1String("-");
    if (request.noClobber && !toStandardOutput && holdsData(request.file)) {
        prompts_.tell(
            QStringLiteral("Upload not started: %1 exists and is not empty (--no-clobber)")
                .arg(shownPath(request.file)));
        return Outcome::FileFailed;
    }
    if (!toStandardOutput) {
        const QString why = UploadFile::whyNotWritable(request.file);
        if (!why.isEmpty()) {
            prompts_.tell(QStringLiteral("Upload not started: cannot create %1: %2")
                              .arg(shownPath(request.file), why));
            return Outcome::FileFailed;
        }
    }
    UploadFile file = toStandardOutput
                          ? UploadFile(standardOutput_, QStringLiteral("standard output"))
                          : UploadFile(request.file);
    // The file gets the setting too, since the check above saw only the moment before the upload.
    file.setNoClobber(request.noClobber);
    bool progressWritten = false;
    ReaderUpload::Progress progress;
    // The callback reads the member anew at each call, so requestStop() takes effect while the
    // upload is running.
    progress.stopRequested = [this] { return stopRequested_; };
    if (progressShown_) {
        // The carriage return goes back to the start of the line, so each count overwrites the
        // last. progressWritten is captured by reference and must live until the upload returns.
        progress.recorded = [this, &progressWritten](qint64 count) {
            errors_.write('\r' + ReaderUpload::progressText(count).toLatin1());
            progressWritten = true;
        };
        // Ends the progress line so that the next message starts on its own; with no count shown,
        // no blank line appears.
        progress.ended = [this, &progressWritten] {
            if (progressWritten)
                errors_.write("\n");
        };
    }
    const ReaderUpload::Result result = ReaderUpload::upload(exchange, prompts_, file, progress);
    // A stop is the one outcome put into words here; the others are simply returned.
    if (result.outcome == Outcome::Stopped)
        prompts_.tell(ReaderUpload::stoppedText(result, file.path()));
    return result.outcome;
}

bool ReaderCommand::holdsData(const QString& path)
{
    // A missing or empty file holds nothing to lose, so --no-clobber lets the upload use it.
    const QFileInfo file(path);
    return file.exists() && file.size() > 0;
}

void ReaderCommand::print(const QByteArray& line)
{
    // A result that does not reach standard output (a full disk, a closed pipe) is a failure:
    // whoever reads it would act on nothing, or on half of it. Told once.
    if (outputFailed_)
        return;
    // The line and its line feed go out in one call, and success means that both were written.
    if (writeWhole(out_, line + '\n'))
        return;
    outputFailed_ = true;
    prompts_.tell(QStringLiteral("Cannot write the result to standard output\r") +
                  out_.errorString());
}

void ReaderCommand::printReaderBytes(const QByteArray& bytes)
{
    // Results made of the reader's bytes must go through here, as print() alone would send control
    // characters to a terminal unescaped.
    print(readerOutput(bytes, readerOutput_));
}
