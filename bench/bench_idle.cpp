// Idle: CPU used over a quiet stretch by the main window alone, beside an empty window.
#include "bench_support.h"
#include "support/window_fixture.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ms = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    QWidget empty;
    empty.show();
    const double baseline = Bench::idleShare(ms);
    empty.hide();

    WindowFixture f;
    f.window.show();
    const double mainOnly = Bench::idleShare(ms);
    Bench::report("idle CPU, main window only", 100 * mainOnly, 100 * baseline, "%core", "< 0.2 %");
    return 0;
}
