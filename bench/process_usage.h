#pragma once

// What another process has used so far, summed over its threads: CPU time to the nanosecond
// (the scheduler's own count) and the times its threads went to sleep and were woken again.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace bench
{

struct ProcessUsage {
    double cpuSeconds = 0;
    qint64 wakeups = 0; // voluntary context switches: each is a sleep that something ended
};

inline QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline ProcessUsage processUsage(qint64 pid)
{
    ProcessUsage usage;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = tasks + '/' + task;
        usage.cpuSeconds += readProcFile(base + "/schedstat").split(' ').value(0).toDouble() / 1e9;
        for (const QByteArray& line : readProcFile(base + "/status").split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                usage.wakeups += line.mid(24).trimmed().toLongLong();
        }
    }
    return usage;
}

inline ProcessUsage operator-(const ProcessUsage& a, const ProcessUsage& b)
{
    return {a.cpuSeconds - b.cpuSeconds, a.wakeups - b.wakeups};
}

} // namespace bench
