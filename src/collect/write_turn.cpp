#include "write_turn.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include "system/descriptor.h"
#include "system/termination_signals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace
{

int openForTheLock(const QString& file)
{
    // A regular file, checked before the target was opened; no pipe may hold the open.
    return ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// A wait for the lock on a descriptor of its own, in a thread that the waiter may leave: the
// lock, got after it left, goes at once.
struct Waiter {
    int got[2] = {-1, -1};
    std::mutex mutex;
    bool left = false;
    int descriptor = -1;
};

} // namespace

WriteTurn::~WriteTurn()
{
    ::close(descriptor_);
}

std::unique_ptr<WriteTurn> WriteTurn::await(const QString& file, int boundMs, Wait* wait,
                                            QString* why)
{
    *wait = Wait::Failed;
    const int descriptor = openForTheLock(file);
    if (descriptor < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        *wait = Wait::Taken;
        return std::unique_ptr<WriteTurn>(new WriteTurn(descriptor));
    }
    ::close(descriptor);
    auto waiter = std::make_shared<Waiter>();
    if (!closeOnExecPipe(waiter->got)) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    std::thread([waiter, file] {
        const int own = openForTheLock(file);
        const bool locked = own >= 0 && ::flock(own, LOCK_EX) == 0;
        std::lock_guard<std::mutex> lock(waiter->mutex);
        // Told only while the waiter is there to hear it: it closes its end once it left.
        if (!waiter->left && locked)
            waiter->descriptor = own;
        else if (own >= 0)
            ::close(own);
        if (!waiter->left) {
            const char byte = locked ? 1 : 0;
            [[maybe_unused]] const ssize_t written = ::write(waiter->got[1], &byte, 1);
        }
        ::close(waiter->got[1]);
    }).detach();
    pollfd waits[2] = {{waiter->got[0], POLLIN, 0},
                       {TerminationSignals::stopDescriptor(), POLLIN, 0}};
    int ready;
    do
        ready = ::poll(waits, waits[1].fd < 0 ? 1 : 2, boundMs);
    while (ready < 0 && errno == EINTR);
    std::lock_guard<std::mutex> lock(waiter->mutex);
    waiter->left = true;
    ::close(waiter->got[0]);
    if (waiter->descriptor >= 0) {
        *wait = Wait::Taken;
        return std::unique_ptr<WriteTurn>(new WriteTurn(waiter->descriptor));
    }
    *wait = ready == 0 ? Wait::Late : (waits[0].revents ? Wait::Failed : Wait::Stopped);
    if (*wait == Wait::Failed)
        *why = QStringLiteral("the file could not be locked");
    return nullptr;
}

#else

WriteTurn::~WriteTurn() = default;

std::unique_ptr<WriteTurn> WriteTurn::await(const QString&, int, Wait* wait, QString*)
{
    // SQLite's own lock, and its busy handler, keep writers apart there.
    *wait = Wait::Taken;
    return std::unique_ptr<WriteTurn>(new WriteTurn(-1));
}

#endif
