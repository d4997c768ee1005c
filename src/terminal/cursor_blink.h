#pragma once

#include "widgets/desktop_blink.h"

#include <QObject>
#include <QTimer>

class QWidget;

// The typing box's cursor blinks as the desktop says: at its rate, not at all where it turns
// blinking off, and, where it sets a timeout, only until the user has typed nothing for that
// long; the cursor then stays shown, and the next key or the focus coming back starts the
// blinking again. Idle, the terminal then wakes for nothing it does not show.
class CursorBlink : public QObject
{
    Q_OBJECT
public:
    CursorBlink(QWidget& box, DesktopBlink desktop, QObject* parent = nullptr);
    // The windows left behind blink as the desktop says, even if the cursor was resting.
    ~CursorBlink() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBlinking(bool on);

    QWidget& box_;
    DesktopBlink desktop_;
    QTimer rest_;
};
