#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Closes a window the way its close button does when the program is asked to end with SIGTERM
// or SIGINT, so the window's own close handling runs and the event loop ends normally (status
// 0). Unix only; elsewhere it does nothing. One at a time: the handler is process-wide, and
// destroying this restores the handling it found.
class CloseOnSignal : public QObject
{
    Q_OBJECT
public:
    explicit CloseOnSignal(QWidget& window, QObject* parent = nullptr);
    ~CloseOnSignal() override;

private:
    void onSignal();

    QWidget& window_;
    QSocketNotifier* notifier_ = nullptr;
};
