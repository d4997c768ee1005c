#pragma once

#include "arguments.h"
#include "console_prompts.h"
#include "link/outcome.h"
#include "link/port_list.h"
#include "metrics_text.h"
#include "reader_output.h"

#include <QDateTime>
#include <functional>
#include <optional>

class QIODevice;
namespace ReaderCollect
{
struct Result;
}
class ReaderExchange;
class SerialPort;

// zr-reader's exit statuses.
namespace ExitStatus
{
constexpr int done = 0;
constexpr int readerFailed = 1; // not connected, communication error, IDs not sent
constexpr int usage = 2;
constexpr int portUnavailable = 3;
constexpr int fileFailed = 4;    // the upload file or a result cannot be written
constexpr int metricsFailed = 5; // done, but the figures of --metrics cannot be written
constexpr int notCleared = 6;    // collect --clear saved the records, but did not clear
constexpr int interrupted = 130;
} // namespace ExitStatus

int exitStatusFor(Outcome outcome);

// Runs one request of zr-reader on the reader: the same routines and bytes on the wire as the
// window's buttons. Results go to `out`, one value a line; failures to `errors`, in the words
// the window shows.
class ReaderCommand
{
public:
    ReaderCommand(SerialPort& comm, QIODevice& out, QIODevice& errors);

    // Show the upload's progress on `errors`, rewritten in place (when it is a terminal).
    void setProgressShown(bool shown) { progressShown_ = shown; }
    // Where the PC's date and time come from (the current time unless a test fixes it).
    void setPcClock(std::function<QDateTime()> now) { now_ = std::move(now); }
    // Whether standard output is a terminal, where the reader's bytes are shown escaped rather
    // than as they came (main asks the system; a test says).
    void setOutputToTerminal(bool terminal)
    {
        readerOutput_ = terminal ? ReaderOutput::Shown : ReaderOutput::AsSent;
    }
    // The descriptor that "upload -" writes to.
    void setStandardOutput(int descriptor) { standardOutput_ = descriptor; }
    // Where "ports" finds the system's serial ports (the system itself unless a test stands in).
    void setPortSource(PortSource source) { portSource_ = std::move(source); }

    // Asks a running upload or collect to stop after the record in flight (an interrupt).
    void requestStop() { stopRequested_ = true; }

    int run(const ReaderRequest& request);

private:
    Outcome perform(const ReaderRequest& request, ReaderExchange& exchange);
    int statusFor(Outcome outcome) const;
    // In metrics_command.cpp: whether the file of --metrics is refused before the run starts
    // (said why); the figures of the run that ended with `status` written to it; the status
    // to end with.
    bool refusesMetrics(const ReaderRequest& request);
    int publishMetrics(const ReaderRequest& request, int status);
    Outcome readClock(ReaderExchange& exchange);
    // check-clock reads the clock as read-clock does, and fails alike.
    Outcome checkClock(ReaderExchange& exchange, int tolerance);
    Outcome setClock(ReaderExchange& exchange);
    // Every port the system lists, one a line; with `probe`, what each answered.
    Outcome ports(bool probe);
    Outcome upload(const ReaderRequest& request, ReaderExchange& exchange);
    // In collect_command.cpp.
    Outcome collect(const ReaderRequest& request, ReaderExchange& exchange);
    void noteFigures(const ReaderCollect::Result& result);
    // The records taken into a target, as day-file lines on standard output.
    Outcome records(const ReaderRequest& request);
    static bool holdsData(const QString& path);
    void print(const QByteArray& line);
    // A line of the reader's own bytes, in the form standard output takes them.
    void printReaderBytes(const QByteArray& bytes);

    SerialPort& comm_;
    QIODevice& out_;
    QIODevice& errors_;
    ConsolePrompts prompts_;
    bool progressShown_ = false;
    std::function<QDateTime()> now_ = &QDateTime::currentDateTime;
    int standardOutput_ = 1;
    ReaderOutput readerOutput_ = ReaderOutput::AsSent;
    PortSource portSource_;
    bool stopRequested_ = false;
    bool outputFailed_ = false;
    // What a collect or check-clock learnt, for --metrics.
    MetricsText::CollectFigures collectFigures_;
    MetricsText::ClockCheckFigures clockFigures_;
};
