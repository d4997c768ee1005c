// collect --clear: the window in which a record the reader reads is lost to every program,
// from the reader's "END" received to "cl" written. Inside it: which state the records
// continue, the new records appended and put on the disk, the state replaced and put on the
// disk. The real collect against the simulated reader at 9600 baud, thinking 10 ms, into each
// target on the build machine's disk, which knows three readers: a folder; a SQLite file; a
// PostgreSQL server of the benchmark's own on a Unix socket, as Debian configures it
// (synchronous commits). In a database, the window holds one transaction's commit.
#include "bench_support.h"
#include "collect/collect_targets.h"
#include "link/reader_exchange.h"
#include "operations/collect.h"
#include "support/operation_rows.h"
#include "support/postgres_cluster.h"
#include "support/reader_line.h"
#include "support/scripted_prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace
{

constexpr int rounds = 5;
constexpr int takenBefore = 60; // by an earlier collect
constexpr int fresh = 40;       // new in the measured one

ReaderCollect::Result collect(ReaderLine& line, const QString& target, bool clear,
                              const ReaderCollect::Progress& progress = {})
{
    ScriptedPrompts prompts;
    QTimer replyTimer;
    ReaderExchange x(line.comm1, prompts, replyTimer, [](int port) { return port == 1; });
    const std::unique_ptr<CollectTarget> into = CollectTargets::make(
        CollectAddress::parse(target), QDate::currentDate(), line.reader.devicePath());
    return ReaderCollect::collect(x, prompts, *into, {clear, {}}, progress);
}

// The windows of `rounds` collects into new targets that `fresh` makes; false when one failed.
bool measure(ReaderLine& line, const std::function<QString(int)>& freshTarget,
             std::vector<double>& windows)
{
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        const QString target = freshTarget(round);
        const QList<QByteArray> records = numberedRecords(takenBefore + fresh);
        line.reader.setLinePace(false);
        line.reader.setThinkTime(0);
        // Two other readers' states, then this reader's earlier records.
        for (const QByteArray identifiers : {"OTHERREAD1", "OTHERREAD2"}) {
            line.reader.setIdentifiers(identifiers);
            line.reader.setRecords(numberedRecords(50 + round));
            collect(line, target, false);
        }
        line.reader.setIdentifiers("ID001ID002");
        line.reader.setRecords(records.mid(0, takenBefore));
        collect(line, target, false);

        line.reader.setRecords(records);
        line.reader.setLinePace(true);
        line.reader.setThinkTime(10);
        Bench::Clock::time_point endAt, clearAt;
        ReaderCollect::Progress progress;
        progress.endReceived = [&endAt] { endAt = Bench::Clock::now(); };
        progress.clearSent = [&clearAt] { clearAt = Bench::Clock::now(); };
        const ReaderCollect::Result result = collect(line, target, true, progress);
        complete = complete && result.outcome == Outcome::Done && result.newRecords == fresh &&
                   line.reader.records().isEmpty();
        windows.push_back(Bench::seconds(clearAt - endAt) * 1000);
    }
    return complete;
}

void report(const QString& target, bool complete, const std::vector<double>& windows)
{
    const double worst = *std::max_element(windows.begin(), windows.end());
    const QByteArray name = "collect --clear into " + target.toLatin1();
    const QByteArray median =
        complete ? name + ", END to cl, 9600 baud (median)" : name + " (COLLECT FAILED)";
    Bench::report(median.constData(), Bench::median(windows), 0, "ms", "<= 50 ms");
    Bench::report((name + ", END to cl, 9600 baud (worst)").constData(), worst, 0, "ms",
                  "<= 50 ms");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Beside the build, not in a memory file system: the flushes are what this measures.
    QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/bench-collect-XXXXXX"));
    PostgresCluster postgres(PostgresCluster::Flushes::AsConfigured, QDir::currentPath());
    const QString problem = postgres.start();
    ReaderLine line;
    bool complete = true;
    const std::pair<QString, std::function<QString(int)>> targets[] = {
        {QStringLiteral("a folder"),
         [&](int round) { return scratch.filePath(QString::number(round)); }},
        {QStringLiteral("SQLite"),
         [&](int round) {
             return QStringLiteral("sqlite:") +
                    scratch.filePath(QStringLiteral("%1.db").arg(round));
         }},
        {QStringLiteral("PostgreSQL"), [&](int) { return postgres.createDatabase(); }},
    };
    for (const auto& [name, freshTarget] : targets) {
        if (name == QLatin1String("PostgreSQL") && !problem.isEmpty()) {
            qWarning("no PostgreSQL server: %s", qPrintable(problem));
            complete = false;
            continue;
        }
        std::vector<double> windows;
        const bool whole = measure(line, freshTarget, windows);
        report(name, whole, windows);
        complete = complete && whole;
    }
    return complete ? 0 : 1;
}
