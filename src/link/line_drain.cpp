#include "line_drain.h"

#include <QtGlobal>
#include <future>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

bool drainWithin(int descriptor, std::chrono::milliseconds limit)
{
#ifdef Q_OS_UNIX
    // The system's wait cannot be told to give up: it runs in a thread of its own, and the
    // caller stops waiting for it at the limit. Dropping the unsent bytes then ends that wait
    // too; should a broken driver keep it, the thread holds nothing of ours but its promise.
    auto drained = std::make_shared<std::promise<void>>();
    std::future<void> done = drained->get_future();
    std::thread([descriptor, drained] {
        ::tcdrain(descriptor);
        drained->set_value();
    }).detach();
    return done.wait_for(limit) == std::future_status::ready;
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(limit);
    return true;
#endif
}
