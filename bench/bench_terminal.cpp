// The terminal under a flood of received text, with and without a log open, and the terminal
// idle on a silent port. Each figure stands beside its baseline: a raw termios reader taking the
// same flood, the same flood without a log, and an empty window idling.
#include "bench_support.h"
#include "support/window_fixture.h"
#include "terminal/reader_box.h"
#include "terminal/term.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{

const QByteArray lastLine = "END OF FLOOD";

// Printable text in 64-byte lines ending CR LF, closed by a line the display can be checked for.
QByteArray flood(qsizetype bytes)
{
    QByteArray line(62, ' ');
    for (int i = 0; i < 62; ++i)
        line[i] = char('!' + i);
    line += "\r\n";
    QByteArray text = line.repeated(bytes / line.size());
    return text + lastLine + "\r\n";
}

QWidget* terminalWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("Term") && widget->isVisible())
            return widget;
    return nullptr;
}

bool shownInTerminal(QPlainTextEdit* box)
{
    const QTextBlock last = box->document()->lastBlock();
    // A received line break shows as ^M, a new line, then ^J starting the next one.
    return last.text() == QLatin1String("^J") &&
           last.previous().text() == QString::fromLatin1("^J" + lastLine + "^M");
}

// Seconds a raw reader takes to drain the same flood from the line.
double rawSeconds(SimulatedReader& reader, const QByteArray& text)
{
    const int fd = ::open(reader.devicePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY);
    const auto start = Bench::Clock::now();
    reader.send(text);
    qsizetype got = 0;
    char buffer[65536];
    while (got < text.size()) {
        pollfd fds{fd, POLLIN, 0};
        if (::poll(&fds, 1, 2000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    return Bench::seconds(Bench::Clock::now() - start);
}

struct FloodFigures {
    double readSeconds = 0;
    double shownSeconds = 0;
    double cpuSeconds = 0;
};

FloodFigures floodTerminal(SimulatedReader& reader, QPlainTextEdit* box, const QByteArray& text)
{
    FloodFigures figures;
    const double cpu = Bench::cpuSeconds();
    const auto start = Bench::Clock::now();
    reader.send(text);
    while (!shownInTerminal(box))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.shownSeconds = Bench::seconds(Bench::Clock::now() - start);
    figures.readSeconds = Bench::seconds(reader.lastSentAt() - start);
    figures.cpuSeconds = Bench::cpuSeconds() - cpu;
    return figures;
}

struct LoggingCost {
    double unloggedRate = 0; // MiB/s shown, median of the turns
    double loggedRate = 0;
    qint64 logBytes = 0;
    bool logIdentical = true;
};

// The same flood shown without and with a log open, in turns, so that whatever else the machine
// does falls on both alike; the median rate of each. Every log must hold the flood exactly.
LoggingCost loggingCost(WindowFixture& f, const QByteArray& text, int turns)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("flood.log"));
    const double mb = double(text.size()) / (1 << 20);
    std::vector<double> unlogged, logged;
    LoggingCost cost;
    for (int turn = 0; turn < turns; ++turn) {
        for (const bool withLog : {false, true}) {
            f.click("Command12");
            auto* term = qobject_cast<Term*>(terminalWindow());
            auto* text3 = term->findChild<QPlainTextEdit*>(QStringLiteral("Text3"));
            if (withLog) {
                f.prompts.savePath = logPath;
                term->readerBox().logToFile();
            }
            const FloodFigures figures = floodTerminal(f.reader, text3, text);
            term->close();
            (withLog ? logged : unlogged).push_back(mb / figures.shownSeconds);
            if (!withLog)
                continue;
            QFile log(logPath);
            const QByteArray kept = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
            cost.logBytes = kept.size();
            cost.logIdentical = cost.logIdentical && kept == text;
        }
    }
    cost.unloggedRate = Bench::median(unlogged);
    cost.loggedRate = Bench::median(logged);
    return cost;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int idleMs = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    WindowFixture f;
    f.window.show();
    QWidget empty;
    empty.show();
    const double idleBaseline = Bench::idleShare(idleMs);
    empty.hide();

    f.click("Command12");
    QWidget* term = terminalWindow();
    auto* text3 = term ? term->findChild<QPlainTextEdit*>(QStringLiteral("Text3")) : nullptr;
    if (!text3) {
        std::fprintf(stderr, "the terminal window did not open\n");
        return 1;
    }
    const double idleTerminal = Bench::idleShare(idleMs);
    Bench::report("idle CPU, terminal open on a silent port", 100 * idleTerminal,
                  100 * idleBaseline, "%core", "< 0.2 %");

    for (const qsizetype mib : {1, 16}) {
        const QByteArray text = flood(mib << 20);
        const double rssBefore = Bench::statusMb("VmRSS:");
        const FloodFigures ours = floodTerminal(f.reader, text3, text);
        const double rssAfter = Bench::statusMb("VmRSS:");
        term->close();
        const double raw = rawSeconds(f.reader, text);
        const double mb = double(text.size()) / (1 << 20);
        char name[80];
        std::snprintf(name, sizeof name, "terminal flood %lld MiB: read, s", (long long)mib);
        Bench::report(name, ours.readSeconds, raw, "s", mib == 1 ? "<= 0.2 s" : "");
        std::snprintf(name, sizeof name, "terminal flood %lld MiB: shown, s", (long long)mib);
        Bench::report(name, ours.shownSeconds, raw, "s", mib == 1 ? "<= 0.2 s" : "");
        std::snprintf(name, sizeof name, "terminal flood %lld MiB: rate shown", (long long)mib);
        Bench::report(name, mb / ours.shownSeconds, mb / raw, "MiB/s",
                      mib == 16 ? ">= 10 MiB/s" : "");
        std::snprintf(name, sizeof name, "terminal flood %lld MiB: CPU, s", (long long)mib);
        Bench::report(name, ours.cpuSeconds, raw, "s", "");
        std::snprintf(name, sizeof name, "terminal flood %lld MiB: RSS growth", (long long)mib);
        Bench::report(name, rssAfter - rssBefore, 0, "MB", mib == 16 ? "< 50 MB" : "");
        f.click("Command12");
        term = terminalWindow();
        text3 = term->findChild<QPlainTextEdit*>(QStringLiteral("Text3"));
    }
    term->close();

    const QByteArray text = flood(16 << 20);
    const LoggingCost logging = loggingCost(f, text, 5);
    Bench::report("terminal flood 16 MiB logged: rate shown", logging.loggedRate,
                  logging.unloggedRate, "MiB/s", ">= 0.9 x unlogged");
    Bench::report("terminal flood 16 MiB logged: bytes in log", double(logging.logBytes),
                  double(text.size()), "B", "= sent, byte for byte");
    if (!logging.logIdentical)
        std::fprintf(stderr, "the log differs from the flood sent\n");

    Bench::report("peak RSS of the run", Bench::statusMb("VmHWM:"), 0, "MB", "");
    return logging.logIdentical ? 0 : 1;
}
