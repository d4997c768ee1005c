// A fleet's commits into one PostgreSQL server of the benchmark's own, on a Unix socket, as
// Debian configures it (synchronous commits):
// - a reader's whole memory, 32,767 records of 30 characters, committed while another collect
//   commits again and again: how long the other's pointers-and-commit takes while the big one
//   runs, beside the same alone;
// - twenty collects --clear of readers that end their uploads at one moment, as a fleet's
//   timers start them: each reader's window from its "END" sent to its "cl" taken, where a
//   record it reads is lost to every program; and the same for a rack of twenty readers on one
//   PC into one SQLite file on the build machine's disk.
#include "bench_support.h"
#include "collect/collect_targets.h"
#include "operations/collect_state.h"
#include "support/operation_rows.h"
#include "support/postgres_cluster.h"
#include "support/simulated_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr int wholeMemory = 32767;
constexpr int fleet = 20;

QByteArray thirtyCharacters(const QByteArray& head, int number)
{
    return (head + QByteArray::number(number)).leftJustified(30, '.');
}

// A collect's commit through the target's interface, for a reader that holds one record more
// each time: the pointers read again, the new record and the moved pointer committed.
class Committer
{
public:
    Committer(const QString& target, const QByteArray& identifiers)
        : target_(CollectTargets::make(CollectAddress::parse(target), QDate::currentDate(),
                                       QStringLiteral("1"))),
          identifiers_(identifiers)
    {
    }

    bool open() { return target_->open(); }

    // Adds `count` records and commits them.
    bool commit(int count)
    {
        const qsizetype before = records_.size();
        for (int i = 0; i < count; ++i)
            records_ << thirtyCharacters(identifiers_, int(records_.size()));
        const std::optional<QList<CollectState::Reader>> states = target_->pointers();
        if (!states)
            return false;
        CollectTarget::Move move;
        move.readers = *states;
        move.reader = row_ < 0 ? int(states->size()) : row_;
        if (row_ < 0)
            move.readers.append(CollectState::Reader{});
        move.readers[move.reader] = {records_.size(),
                                     CollectState::recordsDigest(records_, records_.size()),
                                     "ZR READER", identifiers_};
        move.records = records_.mid(before);
        move.firstPosition = before;
        move.status = QStringLiteral("complete");
        if (target_->commit(move) != CollectTarget::Commit::Done)
            return false;
        row_ = move.reader;
        return true;
    }

    QString problem() const { return target_->problem(); }

private:
    std::unique_ptr<CollectTarget> target_;
    QByteArray identifiers_;
    QList<QByteArray> records_;
    int row_ = -1;
};

// How long another collect's commit takes while a whole reader's commit runs; false when a
// commit failed.
bool heldByAWholeReader(PostgresCluster& postgres)
{
    const QString target = postgres.createDatabase();
    Committer other(target, "OTHERREAD1");
    if (!other.open() || !other.commit(1)) {
        qWarning("%s", qPrintable(other.problem()));
        return false;
    }
    std::vector<double> alone;
    for (int i = 0; i < 30; ++i) {
        const auto start = Bench::Clock::now();
        if (!other.commit(1))
            return false;
        alone.push_back(Bench::seconds(Bench::Clock::now() - start) * 1000);
    }
    std::atomic<bool> committing{false}, done{false}, whole{false};
    double wholeMs = 0;
    std::thread big([&] {
        Committer reader(target, "WHOLEREAD1");
        if (reader.open() && reader.commit(0)) {
            committing = true;
            const auto start = Bench::Clock::now();
            whole = reader.commit(wholeMemory);
            wholeMs = Bench::seconds(Bench::Clock::now() - start) * 1000;
        }
        committing = true;
        done = true;
    });
    while (!committing)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> beside;
    bool committed = true;
    while (!done && committed) {
        const auto start = Bench::Clock::now();
        committed = other.commit(1);
        // Only a commit that began while the big one ran counts.
        if (!done)
            beside.push_back(Bench::seconds(Bench::Clock::now() - start) * 1000);
    }
    big.join();
    const bool complete = whole && committed && !beside.empty();
    const double worst = beside.empty() ? 0 : *std::max_element(beside.begin(), beside.end());
    Bench::report(complete ? "PostgreSQL: a commit beside 32,767 records' (worst)"
                           : "PostgreSQL: a commit beside 32,767 (FAILED)",
                  worst, Bench::median(alone), "ms", "<= 100 ms");
    std::printf("  (the 32,767 records' commit took %.1f ms; %zu commits ran beside it)\n", wholeMs,
                beside.size());
    return complete;
}

// Twenty zr-reader collect --clear at once into `target` (named `kind` in the report); each
// reader's window from "END" to "cl".
bool twentyAtOnce(const QString& kind, const QString& target)
{
    std::vector<std::unique_ptr<SimulatedReader>> readers;
    bool complete = true;
    auto collect = [&](SimulatedReader& reader, const QStringList& extra) {
        auto program = std::make_unique<QProcess>();
        program->start(QStringLiteral(ZR_READER_PROGRAM),
                       QStringList{"--port", reader.devicePath(), "collect", target} + extra);
        return program;
    };
    // Each reader known to the database already, as on every night but the first.
    for (int r = 0; r < fleet; ++r) {
        readers.push_back(std::make_unique<SimulatedReader>());
        SimulatedReader& reader = *readers.back();
        const QByteArray identifiers =
            "RD" + QByteArray::number(r).rightJustified(3, '0') + "ID002";
        reader.setIdentifiers(identifiers);
        QList<QByteArray> records;
        for (int i = 0; i < 40; ++i)
            records << thirtyCharacters(identifiers, i);
        reader.setRecords(records.mid(0, 20));
        const std::unique_ptr<QProcess> first = collect(reader, {});
        complete = first->waitForFinished(30000) && first->exitCode() == 0 && complete;
        reader.setRecords(records);
        reader.setLinePace(true);
    }
    // Uploads of 40 records take under a second at the line's pace: all end six seconds
    // from now, however far apart the programs started.
    const auto end = Bench::Clock::now() + std::chrono::seconds(6);
    std::vector<std::unique_ptr<QProcess>> programs;
    for (auto& reader : readers) {
        reader->endUploadAt(end);
        programs.push_back(collect(*reader, {"--clear"}));
    }
    std::vector<double> windows;
    double spread = 0;
    for (int r = 0; r < fleet; ++r) {
        QProcess& program = *programs[r];
        SimulatedReader& reader = *readers[r];
        const bool ended =
            program.waitForFinished(30000) && program.exitCode() == 0 && reader.records().isEmpty();
        if (!ended)
            qWarning("collect %d: %s", r, program.readAllStandardError().constData());
        complete = complete && ended;
        const auto endSent = reader.endBeforeClearAt();
        const auto clear = reader.tookAt("cl");
        if (endSent && clear) {
            windows.push_back(Bench::seconds(*clear - *endSent) * 1000);
            spread = std::max(spread, std::abs(Bench::seconds(*endSent - end)) * 1000);
        }
    }
    complete = complete && windows.size() == fleet;
    const double worst = windows.empty() ? 0 : *std::max_element(windows.begin(), windows.end());
    Bench::report(
        qPrintable(kind + (complete ? QStringLiteral(": 20 collects --clear at once, END to "
                                                     "cl (median)")
                                    : QStringLiteral(": 20 collects --clear at once (FAILED)"))),
        Bench::median(windows), 0, "ms", "<= 50 ms");
    Bench::report(qPrintable(kind + QStringLiteral(": 20 collects --clear at once, END to cl "
                                                   "(worst)")),
                  worst, 0, "ms", "<= 50 ms");
    std::printf("  (the readers sent END within %.1f ms of one moment)\n", spread);
    return complete;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    PostgresCluster postgres(PostgresCluster::Flushes::AsConfigured, QDir::currentPath());
    const QString problem = postgres.start();
    if (!problem.isEmpty()) {
        qWarning("no PostgreSQL server: %s", qPrintable(problem));
        return 1;
    }
    const bool held = heldByAWholeReader(postgres);
    const bool twenty = twentyAtOnce(QStringLiteral("PostgreSQL"), postgres.createDatabase());
    // A rack of readers on one PC into one SQLite file, on the build machine's disk.
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/zr-bench-XXXXXX"));
    const bool rack =
        twentyAtOnce(QStringLiteral("SQLite"), "sqlite:" + folder.filePath("records.db"));
    return held && twenty && rack ? 0 : 1;
}
