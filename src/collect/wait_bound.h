#pragma once

#include <functional>
#include <memory>

// A wait that the event loop cannot run in (a database's answer, another collect's lock) is
// ended from outside: a thread of its own watches it, and when it lasts past its bound, or
// SIGTERM or SIGINT come meanwhile, calls `cut`, which makes the wait return (a socket shut,
// a statement interrupted). Unix only; elsewhere nothing watches.
class WaitWatch
{
public:
    enum class Cut { No, Late, Stopped };

    // Nothing watches when `cut` is empty.
    WaitWatch(int boundMs, std::function<void()> cut);
    ~WaitWatch();
    WaitWatch(const WaitWatch&) = delete;
    WaitWatch& operator=(const WaitWatch&) = delete;

    // The wait has returned: whether it was cut, and why.
    Cut end();

private:
    struct Watcher;
    std::unique_ptr<Watcher> watcher_;
    Cut cut_ = Cut::No;
};

// Whether SIGTERM or SIGINT came (and the handler that notes them is in place).
bool stopSignalled();
