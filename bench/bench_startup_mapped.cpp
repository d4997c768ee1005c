// Start-up as a user sees it: from starting the program to its main window mapped and first
// painted on a display, beside an empty Qt window of the same size started the same way. A
// probe loaded into each notes the first paint reaching the display and ends the program there,
// so its CPU time is that of its start-up alone. Runs alternate among the windows, so the
// machine's other load falls on all alike; the medians are compared. A third window, empty but
// for one line of text, shows how much of the difference is drawing text at all. The display is
// a virtual X server of the benchmark's own (Xvfb).
#include "bench_support.h"
#include "display.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace
{

constexpr int runs = 15;

struct Start {
    double wallMs = -1; // from starting the program to its first paint on the display
    double cpuMs = -1;  // its CPU time until then
};

Start start(const Bench::Display& display, const char* program, const QString& mark,
            const char* argument = nullptr)
{
    QFile::remove(mark);
    QProcessEnvironment env = display.environment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FIRST_PAINT_PROBE));
    env.insert(QStringLiteral("FIRST_PAINT_FILE"), mark);
    env.insert(QStringLiteral("FIRST_PAINT_EXIT"), QStringLiteral("1"));
    std::vector<QByteArray> strings;
    for (const QString& entry : env.toStringList())
        strings.push_back(entry.toLocal8Bit());
    std::vector<char*> environment;
    for (QByteArray& entry : strings)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    Start result;
    pid_t pid = 0;
    const qint64 started = Bench::monotonicNs();
    const int spawned = posix_spawn(&pid, program, &quiet, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return result;
    // A program that never paints is stopped after a while.
    const qint64 deadline = started + qint64(20) * 1000000000;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (Bench::monotonicNs() > deadline)
            kill(pid, SIGKILL);
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    QFile file(mark);
    bool ok = false;
    const qint64 painted =
        file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong(&ok) : 0;
    if (!ok || !WIFEXITED(status))
        return result;
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    result.wallMs = double(painted - started) / 1e6;
    result.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Bench::Display display;
    if (!display.isX()) {
        std::fprintf(stderr, "start-up to the window mapped needs Xvfb\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("first-paint"));
    std::vector<double> oursWall, emptyWall, oursCpu, emptyCpu, textWall, textCpu;
    // One of each first, not counted: the first start of a program also reads it from disk.
    start(display, ZR_UTILITY_PROGRAM, mark);
    start(display, EMPTY_WINDOW_PROGRAM, mark);
    for (int run = 0; run < runs; ++run) {
        const Start ours = start(display, ZR_UTILITY_PROGRAM, mark);
        const Start empty = start(display, EMPTY_WINDOW_PROGRAM, mark);
        const Start text = start(display, EMPTY_WINDOW_PROGRAM, mark, "text");
        if (text.wallMs > 0) {
            textWall.push_back(text.wallMs);
            textCpu.push_back(text.cpuMs);
        }
        if (ours.wallMs > 0) {
            oursWall.push_back(ours.wallMs);
            oursCpu.push_back(ours.cpuMs);
        }
        if (empty.wallMs > 0) {
            emptyWall.push_back(empty.wallMs);
            emptyCpu.push_back(empty.cpuMs);
        }
    }
    Bench::report("start-up to main window mapped (Xvfb, median)", Bench::median(oursWall),
                  Bench::median(emptyWall), "ms", "<= 1.2 x baseline");
    Bench::report("start-up to main window mapped: CPU (median)", Bench::median(oursCpu),
                  Bench::median(emptyCpu), "ms", "");
    // The same beside an empty window that draws one line of text: what text costs at all.
    Bench::report("start-up mapped, beside a window with text", Bench::median(oursWall),
                  Bench::median(textWall), "ms", "");
    Bench::report("start-up mapped, beside a window with text: CPU", Bench::median(oursCpu),
                  Bench::median(textCpu), "ms", "");
    const bool ran = oursWall.size() == runs && emptyWall.size() == runs;
    if (!ran)
        std::fprintf(stderr, "start-up: %zu and %zu of %d runs seen on the display\n",
                     oursWall.size(), emptyWall.size(), runs);
    return ran ? 0 : 1;
}
