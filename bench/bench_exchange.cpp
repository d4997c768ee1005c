// Reply wait cost and reply latency of getinput, each beside its baseline.
#include "bench_support.h"
#include "raw_client.h"
#include "support/exchange_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace
{

constexpr int intervalMs = 250;
constexpr int silentWaits = 12;
constexpr int bursts = 25;
const QByteArray burst = QByteArray(500, 'x') + '\r';

// CPU share of the wall time spent waiting out silent intervals.
void waitCost(ExchangeFixture& f)
{
    ReaderExchange& exchange = f.exchange;
    f.reader.setSilent(true);
    exchange.opencomm();
    double cpu = Bench::cpuSeconds();
    auto start = Bench::Clock::now();
    QByteArray datastr;
    for (int i = 0; i < silentWaits; ++i)
        exchange.getinput(datastr, 1, intervalMs);
    const double ours = (Bench::cpuSeconds() - cpu) / Bench::seconds(Bench::Clock::now() - start);
    exchange.closecomm();

    // Baseline: the event loop asleep on a timer for the same time.
    cpu = Bench::cpuSeconds();
    start = Bench::Clock::now();
    for (int i = 0; i < silentWaits; ++i) {
        QEventLoop loop;
        QTimer::singleShot(intervalMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double idle = (Bench::cpuSeconds() - cpu) / Bench::seconds(Bench::Clock::now() - start);
    Bench::report("reply wait cost (CPU share of wall)", 100 * ours, 100 * idle, "%", "< 2 %");
    f.reader.setSilent(false);
}

// From the last byte of a 500-character burst to the reply being in hand.
void latency(ExchangeFixture& f)
{
    ReaderExchange& exchange = f.exchange;
    f.reader.setReply("q", {burst});
    std::vector<double> ours, raw;
    exchange.opencomm();
    for (int i = 0; i < bursts; ++i) {
        exchange.send("q\r");
        QByteArray datastr;
        exchange.getinput(datastr, 1000, intervalMs);
        const auto done = Bench::Clock::now();
        if (datastr.size() == 500)
            ours.push_back(1000 * Bench::seconds(done - f.reader.lastSentAt()));
    }
    exchange.closecomm();

    RawClient client(f.reader.devicePath());
    for (int i = 0; i < bursts; ++i) {
        client.send("q\r");
        const QByteArray reply = client.readReply(intervalMs);
        const auto done = Bench::Clock::now();
        if (reply.size() == 500)
            raw.push_back(1000 * Bench::seconds(done - f.reader.lastSentAt()));
    }
    Bench::report("reply latency, 500-char burst (median)", Bench::median(ours), Bench::median(raw),
                  "ms", "< 5 ms");
}

} // namespace

int main(int argc, char* argv[])
{
    // The window program's event loop, which the waits run, without the window itself.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ExchangeFixture f;
    waitCost(f);
    latency(f);
    return 0;
}
