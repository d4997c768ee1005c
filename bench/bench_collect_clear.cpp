// collect --clear: the window in which a record the reader reads is lost to every program,
// from the reader's "END" received to "cl" written. Inside it: which state the records
// continue, the new records appended and put on the disk, the state replaced and put on the
// disk. The real collect against the simulated reader at 9600 baud, thinking 10 ms, into a
// folder on the build machine's disk, whose state knows three readers.
#include "bench_support.h"
#include "link/reader_exchange.h"
#include "operations/collect.h"
#include "support/operation_rows.h"
#include "support/reader_line.h"
#include "support/scripted_prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

namespace
{

constexpr int rounds = 5;
constexpr int takenBefore = 60; // by an earlier collect
constexpr int fresh = 40;       // new in the measured one

ReaderCollect::Result collect(ReaderLine& line, const QString& folder, bool clear,
                              const ReaderCollect::Progress& progress = {})
{
    ScriptedPrompts prompts;
    QTimer replyTimer;
    ReaderExchange x(line.comm1, prompts, replyTimer, [](int port) { return port == 1; });
    return ReaderCollect::collect(x, prompts, {folder, QDate::currentDate(), clear}, progress);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Beside the build, not in a memory file system: the flushes are what this measures.
    QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/bench-collect-XXXXXX"));
    ReaderLine line;
    std::vector<double> windows;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        const QString folder = scratch.filePath(QString::number(round));
        const QList<QByteArray> records = numberedRecords(takenBefore + fresh);
        line.reader.setLinePace(false);
        line.reader.setThinkTime(0);
        // Two other readers' states, then this reader's earlier records.
        for (const QByteArray identifiers : {"OTHERREAD1", "OTHERREAD2"}) {
            line.reader.setIdentifiers(identifiers);
            line.reader.setRecords(numberedRecords(50 + round));
            collect(line, folder, false);
        }
        line.reader.setIdentifiers("ID001ID002");
        line.reader.setRecords(records.mid(0, takenBefore));
        collect(line, folder, false);

        line.reader.setRecords(records);
        line.reader.setLinePace(true);
        line.reader.setThinkTime(10);
        Bench::Clock::time_point endAt, clearAt;
        ReaderCollect::Progress progress;
        progress.endReceived = [&endAt] { endAt = Bench::Clock::now(); };
        progress.clearSent = [&clearAt] { clearAt = Bench::Clock::now(); };
        const ReaderCollect::Result result = collect(line, folder, true, progress);
        complete = complete && result.outcome == Outcome::Done && result.newRecords == fresh &&
                   line.reader.records().isEmpty();
        windows.push_back(Bench::seconds(clearAt - endAt) * 1000);
    }
    const double worst = *std::max_element(windows.begin(), windows.end());
    Bench::report(complete ? "collect --clear, END to cl, 9600 baud (median)"
                           : "collect --clear (COLLECT FAILED)",
                  Bench::median(windows), 0, "ms", "<= 50 ms");
    Bench::report("collect --clear, END to cl, 9600 baud (worst)", worst, 0, "ms", "<= 50 ms");
    return complete ? 0 : 1;
}
