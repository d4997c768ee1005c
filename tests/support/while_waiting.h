#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Runs the action once, from inside whichever reply wait is under way when ready() first
// holds. A zero timer fires at every pass of the event loop, and a wait runs the loop before
// it looks for a character: started just before a click with no condition, it fires in the
// operation's first wait.
inline void whileWaiting(
    QObject* context, std::function<void()> action,
    std::function<bool()> ready = [] { return true; })
{
    auto* poll = new QTimer(context);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, context, [poll, ready, action] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}
