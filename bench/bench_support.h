#pragma once

// Small helpers shared by the benchmarks: CPU time, memory, medians and the one-line report.
#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace Bench
{

using Clock = std::chrono::steady_clock;

// The system's monotonic clock in nanoseconds: the clock the first-paint probe writes, so that
// times taken in two processes compare.
inline qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// CPU time (user + system) of this process so far, in seconds.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// A field of /proc/self/status in MB (VmRSS now, VmHWM the peak).
inline double statusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toDouble() /
                   1024.0;
    }
    return 0;
}

// Runs a loop of its own for the given time: quitting the application would close its windows.
inline void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Share of one core used while the event loop idles for the given time, after settling (the
// first paints are start-up, not idling).
inline double idleShare(int ms)
{
    runEventLoop(500);
    const double cpu = cpuSeconds();
    const auto start = Clock::now();
    runEventLoop(ms);
    return (cpuSeconds() - cpu) / seconds(Clock::now() - start);
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One line per figure: what, ours, the baseline, their ratio, and the target.
inline void report(const char* figure, double ours, double baseline, const char* unit,
                   const char* target)
{
    // A baseline of nothing (an empty window's CPU, a flood's memory) has no ratio to show.
    char ratio[16] = "      -";
    if (baseline != 0)
        std::snprintf(ratio, sizeof ratio, "%7.2f", ours / baseline);
    std::printf("%-44s %12.3f %-6s baseline %12.3f %-6s ratio %s   target %s\n", figure, ours, unit,
                baseline, unit, ratio, target);
    std::fflush(stdout);
}

} // namespace Bench
