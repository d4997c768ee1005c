#pragma once

#include <QByteArray>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <functional>

// Runs the action once, from inside whichever reply wait is under way when ready() first
// holds. A zero timer fires at every pass of the event loop, and a wait runs the loop before
// it looks for a character: started just before a click with no condition, it fires in the
// operation's first wait.
//
// The action and ready() see the test function's locals, so they belong to the test row that
// started them: once that row has failed or another row runs, the timer goes without calling
// either, whatever object it was given as its context.
inline void whileWaiting(
    QObject* context, std::function<void()> action,
    std::function<bool()> ready = [] { return true; })
{
    const QByteArray function = QTest::currentTestFunction();
    const QByteArray row = QTest::currentDataTag();
    auto* poll = new QTimer(context);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, context, [poll, ready, action, function, row] {
        const bool sameRow = !QTest::currentTestFailed() &&
                             function == QTest::currentTestFunction() &&
                             row == QTest::currentDataTag();
        if (sameRow && !ready())
            return;
        poll->stop();
        poll->deleteLater();
        if (sameRow)
            action();
    });
    poll->start();
}
