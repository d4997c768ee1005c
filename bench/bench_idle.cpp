// Idle: CPU used over a quiet stretch by the main window alone, beside an empty window.
#include "bench_support.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace
{

// A loop of its own: quitting the application would close its windows.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Share of one core used while the event loop runs for the given time.
double idleShare(int ms)
{
    // Settle first: the first paints are start-up, not idling.
    runEventLoop(500);
    const double cpu = bench::cpuSeconds();
    const auto start = bench::Clock::now();
    runEventLoop(ms);
    return (bench::cpuSeconds() - cpu) / bench::seconds(bench::Clock::now() - start);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ms = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    QWidget empty;
    empty.show();
    const double baseline = idleShare(ms);
    empty.hide();

    WindowFixture f;
    f.window.show();
    const double mainOnly = idleShare(ms);
    bench::report("idle CPU, main window only", 100 * mainOnly, 100 * baseline, "%core", "< 0.2 %");
    return 0;
}
