/*
 * A thread sleeps in poll on a wake pipe and the stop descriptor, with the bound as its timeout,
 * and runs the callback unless the wake byte comes first. end() writes that byte, joins the thread
 * and keeps the verdict; the destructor goes the same way. Without Unix no thread starts and the
 * verdict stays No.
 */
#include "wait_bound.h"

#include "system/termination_signals.h"

#ifdef Q_OS_UNIX
#include "system/descriptor.h"
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

struct WaitWatch::Watcher {
    int wake[2] = {-1, -1};
    std::atomic<Cut> cut{Cut::No};
    std::thread thread;
};

WaitWatch::WaitWatch(int boundMs, std::function<void()> cut)
{
    if (!cut)
        return;
    auto watcher = std::make_unique<Watcher>();
    if (!closeOnExecPipe(watcher->wake))
        return;
    // The heap object stays put when its unique_ptr moves into the member below, so the thread's
    // pointer holds until end() resets it.
    Watcher* w = watcher.get();
    watcher->thread = std::thread([w, boundMs, cut = std::move(cut)] {
        pollfd waits[2] = {{w->wake[0], POLLIN, 0},
                           {TerminationSignals::stopDescriptor(), POLLIN, 0}};
        const int ready = ::poll(waits, waits[1].fd < 0 ? 1 : 2, boundMs);
        // Looked at first: a wait that has already returned is not cut, even if a stop came too.
        if (ready > 0 && (waits[0].revents & POLLIN))
            return;
        w->cut = ready == 0 ? Cut::Late : Cut::Stopped;
        cut();
    });
    watcher_ = std::move(watcher);
}

WaitWatch::~WaitWatch()
{
    end();
}

WaitWatch::Cut WaitWatch::end()
{
    if (!watcher_)
        return cut_;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(watcher_->wake[1], &byte, 1);
    // A callback already running finishes before this returns, so what it uses must outlive end();
    // only then may the pipe close.
    watcher_->thread.join();
    cut_ = watcher_->cut;
    for (int end : watcher_->wake)
        ::close(end);
    watcher_.reset();
    return cut_;
}

bool stopSignalled()
{
    pollfd wait{TerminationSignals::stopDescriptor(), POLLIN, 0};
    // A zero timeout only looks, and reads nothing from the descriptor.
    return wait.fd >= 0 && ::poll(&wait, 1, 0) > 0;
}

#else

struct WaitWatch::Watcher {
};

WaitWatch::WaitWatch(int, std::function<void()>) {}

WaitWatch::~WaitWatch() = default;

WaitWatch::Cut WaitWatch::end()
{
    return cut_;
}

bool stopSignalled()
{
    return false;
}

#endif
