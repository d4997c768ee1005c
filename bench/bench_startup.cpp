// Start-up: from exec to the main window shown, and the memory then. Each run is a fresh
// process doing what the program's main() does; the baseline shows an empty window instead.
#include "bench_support.h"
#include "link/qt_serial_port.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QProcess>

namespace
{

constexpr int runs = 15;

// Shows the window, lets it paint once, and prints when that was and the memory in use.
int child(int argc, char* argv[], bool baseline)
{
    QApplication app(argc, argv);
    QtSerialPort comm1;
    QtSerialPort probePort;
    std::unique_ptr<QWidget> window;
    if (baseline) {
        window = std::make_unique<QWidget>();
        window->resize(663, 495);
    } else {
        window = std::make_unique<MainWindow>(comm1, probePort);
    }
    window->show();
    window->grab(); // the first full paint
    QApplication::processEvents();
    std::printf("%lld %.3f\n", static_cast<long long>(Bench::monotonicNs()),
                Bench::statusMb("VmRSS:"));
    return 0;
}

struct Sample {
    double ms = 0;
    double rssMb = 0;
};

Sample measure(const QString& self, const char* mode)
{
    std::vector<double> times, rss;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        const qint64 start = Bench::monotonicNs();
        process.start(self, {QString::fromLatin1(mode)});
        process.waitForFinished(30000);
        const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        times.push_back(double(fields[0].toLongLong() - start) / 1e6);
        rss.push_back(fields[1].toDouble());
    }
    return {Bench::median(times), Bench::median(rss)};
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && qstrcmp(argv[1], "window") == 0)
        return child(argc, argv, false);
    if (argc > 1 && qstrcmp(argv[1], "empty") == 0)
        return child(argc, argv, true);

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const Sample ours = measure(self, "window");
    const Sample empty = measure(self, "empty");
    Bench::report("start-up to main window shown (median)", ours.ms, empty.ms, "ms", "< 130 ms");
    Bench::report("RSS with the main window shown", ours.rssMb, empty.rssMb, "MB", "< 34 MB");
    return 0;
}
