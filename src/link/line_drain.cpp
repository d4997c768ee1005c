#include "line_drain.h"

#include <QtGlobal>
#include <future>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace
{

// How long a wait that the dropped bytes should have ended is given to end.
constexpr std::chrono::milliseconds afterDropping{1000};

} // namespace

bool drainWithin(int descriptor, std::chrono::milliseconds limit)
{
#ifdef Q_OS_UNIX
    // The system's wait cannot be told to give up: it runs in a thread of its own, and the
    // caller stops waiting for it at the limit. That thread waits on a descriptor of its own,
    // which it closes itself when the wait ends, so the caller's number is never touched once
    // this returns, whatever file the system gives it to next.
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        // No descriptor to spare: the bytes cannot be waited for without holding the caller.
        ::tcflush(descriptor, TCOFLUSH);
        return false;
    }
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> done = drained->get_future();
    std::thread([own, drained] {
        ::tcdrain(own);
        ::close(own);
        drained->set_value();
    }).detach();
    if (done.wait_for(limit) == std::future_status::ready)
        return true;
    // Dropping what is left ends the wait; the thread has then let the device go before the
    // caller closes it, and this program or another may open it again at once. A driver that
    // waits on even so keeps that one descriptor until it is done.
    ::tcflush(descriptor, TCOFLUSH);
    done.wait_for(afterDropping);
    return false;
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(limit);
    return true;
#endif
}
