// Opening a port: the serial component, which first looks for another program holding the port
// (lock files, flocks, every process's open descriptors), beside Qt's serial port opening the
// same device without looking. The descriptors are the cost (each is looked at): the machine is
// brought to some hundreds of processes, the added ones with eight descriptors open each.
#include "bench_support.h"
#include "link/port_holders.h"
#include "link/qt_serial_port.h"
#include "support/simulated_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSerialPort>
#include <csignal>
#include <ctime>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int wantedProcesses = 400;
constexpr int extraDescriptors = 5; // beside the three standard ones
constexpr int opens = 60;

QStringList processes()
{
    return QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
}

int processCount()
{
    return int(processes().size());
}

// The descriptors open in the processes this user may look into.
int descriptorCount()
{
    int count = 0;
    for (const QString& pid : processes())
        count += int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::System).size());
    return count;
}

// Sleeping processes, each holding descriptors to /dev/null, until there are `wanted` in all.
std::vector<std::unique_ptr<QProcess>> addProcesses(int wanted)
{
    QString script;
    for (int fd = 3; fd < 3 + extraDescriptors; ++fd)
        script += QStringLiteral("exec %1</dev/null; ").arg(fd);
    script += QStringLiteral("exec sleep 600");
    std::vector<std::unique_ptr<QProcess>> sleepers;
    for (int missing = wanted - processCount(); missing > 0; --missing) {
        auto sleeper = std::make_unique<QProcess>();
        sleeper->start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        if (!sleeper->waitForStarted(10000))
            break;
        sleepers.push_back(std::move(sleeper));
    }
    // Each shell has put its descriptors in place once it sleeps.
    Bench::runEventLoop(500);
    return sleepers;
}

// CPU time of the calling thread in ms: on a machine shared with others' builds, the wall time
// also holds the waits for a free core.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1000.0 * double(now.tv_sec) + double(now.tv_nsec) / 1e6;
}

template <typename Step> double medianCpuMs(Step step)
{
    std::vector<double> times;
    for (int i = 0; i < opens; ++i) {
        const double start = threadCpuMs();
        step();
        times.push_back(threadCpuMs() - start);
    }
    return Bench::median(times);
}

template <typename Step> double medianMs(Step step)
{
    std::vector<double> times;
    for (int i = 0; i < opens; ++i) {
        const auto start = Bench::Clock::now();
        step();
        times.push_back(1000 * Bench::seconds(Bench::Clock::now() - start));
    }
    return Bench::median(times);
}

// Opening and closing the device by Qt alone, beside the serial component that checks first;
// then the check alone, in time and in CPU time.
void measure(const QString& device)
{
    QSerialPort bare(device);
    const double qtAlone = medianMs([&bare] {
        bare.open(QIODevice::ReadWrite);
        bare.close();
    });
    QtSerialPort ours([device](int) { return device; });
    const double checked = medianMs([&ours] {
        ours.setPortOpen(true);
        ours.setPortOpen(false);
    });
    const double checkAlone = medianMs([&device] { PortHolders::holder(device); });
    const double checkCpu = medianCpuMs([&device] { PortHolders::holder(device); });
    const int descriptors = descriptorCount();
    // The same machine's price of one system call: the check makes a few per descriptor.
    const double callUs = 1000 * medianMs([] {
                              for (int i = 0; i < 1000; ++i)
                                  ::syscall(SYS_getppid);
                          });

    char figure[96];
    std::snprintf(figure, sizeof figure, "port open+close, checked (%d procs, %d fds)",
                  processCount(), descriptors);
    Bench::report(figure, checked, qtAlone, "ms", "+ < 5 ms");
    Bench::report("  the holder check alone", checkAlone, 0, "ms", "< 5 ms");
    Bench::report("  the holder check alone, its CPU time", checkCpu, 0, "ms", "< 5 ms");
    Bench::report("  the check per fd, beside a system call", 1000 * checkAlone / descriptors,
                  callUs / 1000, "us", "");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SimulatedReader reader;
    const QString device = reader.devicePath();
    // The machine as it is, then with some hundreds of processes.
    measure(device);
    std::vector<std::unique_ptr<QProcess>> sleepers = addProcesses(wantedProcesses);
    measure(device);
    for (const auto& sleeper : sleepers)
        ::kill(static_cast<pid_t>(sleeper->processId()), SIGTERM);
    for (const auto& sleeper : sleepers)
        sleeper->waitForFinished(10000);
    return 0;
}
