#pragma once

// What another process has used so far, summed over its threads: CPU time to the nanosecond
// (the scheduler's own count) and the times its threads went to sleep and were woken again.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>

namespace Bench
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

// Each thread's use so far, by thread id.
inline QHash<QString, ProcessUsage> threadUsage(qint64 pid)
{
    QHash<QString, ProcessUsage> threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = tasks + '/' + task;
        ProcessUsage& usage = threads[task];
        usage.cpuSeconds = readProcFile(base + "/schedstat").split(' ').value(0).toDouble() / 1e9;
        for (const QByteArray& line : readProcFile(base + "/status").split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                usage.wakeups = line.mid(24).trimmed().toLongLong();
        }
    }
    return threads;
}

// Adds up a process's use from samples taken often enough that a thread which ends (Qt's
// pooled threads end after a while idle) takes little of its use with it.
class UsageMeter
{
public:
    explicit UsageMeter(qint64 pid) : pid_(pid), last_(threadUsage(pid)) {}

    void sample()
    {
        const QHash<QString, ProcessUsage> now = threadUsage(pid_);
        for (auto thread = now.cbegin(); thread != now.cend(); ++thread) {
            const ProcessUsage before = last_.value(thread.key());
            total_.cpuSeconds += thread->cpuSeconds - before.cpuSeconds;
            total_.wakeups += thread->wakeups - before.wakeups;
        }
        last_ = now;
    }
    ProcessUsage total() const { return total_; }

private:
    qint64 pid_;
    QHash<QString, ProcessUsage> last_;
    ProcessUsage total_;
};

} // namespace Bench
