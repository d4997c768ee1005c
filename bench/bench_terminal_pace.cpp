// The terminal where a technician spends the day, each figure beside an empty window's, both in
// processes of their own, side by side over the same seconds so the machine's other load falls
// on both alike:
//   - receiving a reader that logs reads: 64-byte lines, 15 a second, the 9600-baud line full;
//     the empty window's process reads the same stream from a reader of its own with a minimal
//     blocking client and drops it, so the floor is what showing nothing of it costs;
//   - idle on a silent line with the focus in the typing box, once the desktop's cursor blink
//     timeout has passed (10 s, GNOME's default): CPU and wake-ups.
// The windows are mapped on a virtual X server when Xvfb is installed (offscreen otherwise); the
// simulated readers run in this process, so only the windows' own work is counted.
#include "bench_support.h"
#include "display.h"
#include "link/qt_serial_port.h"
#include "mainwindow/mainwindow.h"
#include "process_usage.h"
#include "raw_client.h"
#include "support/simulated_reader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

namespace
{

constexpr int paceSeconds = 32;
constexpr int idleSeconds = 20;
constexpr int linesPerSecond = 15;

// A line of a reader logging reads: 62 characters, CR, LF.
QByteArray logLine(int number)
{
    QByteArray line = "READ " + QByteArray::number(number).rightJustified(6, '0') + " TAG ";
    while (line.size() < 62)
        line += char('A' + line.size() % 26);
    return line + "\r\n";
}

// The window under measure: the main window with the terminal open on `device`, focus in the
// typing box, or an empty window of the main window's size, which reads and drops whatever comes
// on `device` when it is given. Says "ready" once shown and settled.
// Run as: child terminal DEVICE | child empty [DEVICE]
int child(int& argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString mode = QString::fromLatin1(argv[2]);
    const QString device = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QtSerialPort> comm1;
    QtSerialPort probePort;
    std::atomic<bool> done{false};
    std::thread client;
    if (mode == QLatin1String("terminal")) {
        comm1 = std::make_unique<QtSerialPort>([device](int) { return device; });
        auto main = std::make_unique<MainWindow>(*comm1, probePort);
        main->show();
        main->findChild<QAbstractButton*>(QStringLiteral("Command12"))->click();
        window = std::move(main);
    } else {
        window = std::make_unique<QWidget>();
        window->resize(663, 495);
        window->show();
        if (!device.isEmpty()) {
            client = std::thread([device, &done] {
                RawClient line(device);
                while (line.isOpen() && !done)
                    line.readReply(); // a line, or a silence, and dropped
            });
        }
    }
    QTimer::singleShot(1500, [] {
        const QWidget* focus = QApplication::focusWidget();
        std::printf("ready %s\n", focus ? qPrintable(focus->objectName()) : "-");
        std::fflush(stdout);
    });
    const int status = app.exec();
    done = true;
    if (client.joinable())
        client.join();
    return status;
}

struct Pair {
    Bench::ProcessUsage ours;
    Bench::ProcessUsage empty;
    double wallSeconds = 0;
};

class Child
{
public:
    Child(const Bench::Display& display, const char* mode, const QString& device)
    {
        process_.setProcessEnvironment(display.environment());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("child"), QString::fromLatin1(mode), device});
    }
    ~Child()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Whether it came up, and with the focus where it should be.
    bool ready(const char* focus)
    {
        if (!process_.waitForReadyRead(30000))
            return false;
        const QByteArray line = process_.readLine().trimmed();
        if (line != "ready " + QByteArray(focus))
            std::fprintf(stderr, "window not ready as expected: %s\n", line.constData());
        return line.startsWith("ready");
    }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
};

// The readers at the line's pace: ours, and the empty window's, which it reads when `floorReads`.
struct Readers {
    SimulatedReader ours;
    SimulatedReader floor;
    Readers()
    {
        ours.setLinePace(true);
        floor.setLinePace(true);
    }
    // Both windows get the same stream, each on a line of its own.
    void send(const QByteArray& bytes)
    {
        ours.send(bytes);
        floor.send(bytes);
    }
};

// Both windows up at once, ours on a reader of its own; `during` takes the readers and a
// function that measures the given seconds.
template <typename During>
bool measurePair(const Bench::Display& display, int seconds, bool floorReads, During during,
                 Pair& pair)
{
    Readers readers;
    // The empty window first: ours comes up after it, in front and with the keyboard.
    Child empty(display, "empty", floorReads ? readers.floor.devicePath() : QString());
    if (!empty.ready("-"))
        return false;
    Child ours(display, "terminal", readers.ours.devicePath());
    if (!ours.ready("Text1"))
        return false;
    during(readers, [&] {
        const auto start = Bench::Clock::now();
        Bench::UsageMeter oursUse(ours.pid()), emptyUse(empty.pid());
        QTimer sampling;
        QObject::connect(&sampling, &QTimer::timeout, [&] {
            oursUse.sample();
            emptyUse.sample();
        });
        sampling.start(500);
        Bench::runEventLoop(seconds * 1000);
        oursUse.sample();
        emptyUse.sample();
        pair.ours = oursUse.total();
        pair.empty = emptyUse.total();
        pair.wallSeconds = Bench::seconds(Bench::Clock::now() - start);
    });
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 2 && qstrcmp(argv[1], "child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    const Bench::Display display;
    char name[96];

    Pair pace;
    const bool paceRan = measurePair(
        display, paceSeconds, true,
        [](Readers& readers, auto measure) {
            // Lines queued for the whole stretch and a little more: the reader sends them at the
            // line's pace, one byte every 1/960 s.
            QByteArray lines;
            for (int i = 0; i < (paceSeconds + 4) * linesPerSecond; ++i)
                lines += logLine(i);
            readers.send(lines);
            Bench::runEventLoop(
                2000); // the stream settles: the first lines are not the steady state
            measure();
        },
        pace);
    std::snprintf(name, sizeof name, "terminal at line pace, 64 B x 15/s (%s)", display.kind());
    Bench::report(name, 100 * pace.ours.cpuSeconds / pace.wallSeconds,
                  100 * pace.empty.cpuSeconds / pace.wallSeconds, "%core", "<= 5.5 % (half of 11)");

    Pair idle;
    const bool idleRan = measurePair(
        display, idleSeconds, false,
        [](Readers&, auto measure) {
            // Idle is what the window does when left alone: past the blinking that the desktop
            // allows after the last key (the window came up 1.5 s ago).
            Bench::runEventLoop(10000);
            measure();
        },
        idle);
    std::snprintf(name, sizeof name, "idle, terminal focused: CPU ms per 10 s (%s)",
                  display.kind());
    Bench::report(name, 1e4 * idle.ours.cpuSeconds / idle.wallSeconds,
                  1e4 * idle.empty.cpuSeconds / idle.wallSeconds, "ms", "<= 11 ms (half of 22)");
    std::snprintf(name, sizeof name, "idle, terminal focused: wake-ups/s (%s)", display.kind());
    Bench::report(name, idle.ours.wakeups / idle.wallSeconds, idle.empty.wakeups / idle.wallSeconds,
                  "/s", "<= 4 /s (half of 8)");

    if (!paceRan || !idleRan)
        std::fprintf(stderr, "a window under measure did not come up\n");
    return paceRan && idleRan ? 0 : 1;
}
