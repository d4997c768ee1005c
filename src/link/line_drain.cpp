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

bool drainWithin(int descriptor, std::chrono::milliseconds limit)
{
#ifdef Q_OS_UNIX
    // The system's wait cannot be told to give up: it runs in a thread of its own, and the
    // caller stops waiting for it at the limit. That thread waits on a descriptor of its own,
    // which it closes itself when the wait ends: the caller may close its descriptor at once,
    // and the system give the number to another file, which the thread never touches. Dropping
    // the unsent bytes, as the caller does at the limit, ends that wait too.
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    // No descriptor to spare: the bytes cannot be waited for without holding the caller.
    if (own < 0)
        return false;
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> done = drained->get_future();
    std::thread([own, drained] {
        ::tcdrain(own);
        ::close(own);
        drained->set_value();
    }).detach();
    return done.wait_for(limit) == std::future_status::ready;
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(limit);
    return true;
#endif
}
