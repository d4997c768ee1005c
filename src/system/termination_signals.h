#pragma once

#include <QObject>

// Turns SIGTERM and SIGINT into a signal of the event loop, so the program ends the way its
// own code decides (a window closes, an upload stops after its record) rather than at once. On
// Windows, Ctrl+C and Ctrl+Break in the console are told as SIGINT. One at a time: the handler
// is process-wide, and destroying this restores the handling it found.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether the handler is in place (false when another instance holds it).
    bool active() const { return notifier_ != nullptr; }

    // A descriptor that is readable from the first request on, for as long as the handler is
    // in place: a wait that the event loop cannot run in (a database's answer) polls it
    // beside its own. -1 when no handler is in place.
    static int stopDescriptor();

signals:
    void requested(int signalNumber);

private:
    void onSignal();

    QObject* notifier_ = nullptr; // what wakes the event loop when a request comes
};
