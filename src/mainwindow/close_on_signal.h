#pragma once

#include "system/termination_signals.h"

#include <QObject>

class QWidget;

// Closes a window the way its close button does when the program is asked to end with SIGTERM
// or SIGINT, so the window's own close handling runs and the event loop ends normally (status
// 0). Unix only; elsewhere it does nothing.
class CloseOnSignal : public QObject
{
    Q_OBJECT
public:
    explicit CloseOnSignal(QWidget& window, QObject* parent = nullptr);

private:
    TerminationSignals signals_;
};
