#include "cursor_blink.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

CursorBlink::CursorBlink(QWidget& box, DesktopBlink desktop, QObject* parent)
    : QObject(parent), box_(box), desktop_(desktop)
{
    rest_.setSingleShot(true);
    rest_.setInterval(desktop_.timeoutMs);
    connect(&rest_, &QTimer::timeout, this, [this] { setBlinking(false); });
    box_.installEventFilter(this);
    setBlinking(true);
    if (box_.hasFocus() && desktop_.timeoutMs > 0)
        rest_.start();
}

CursorBlink::~CursorBlink()
{
    setBlinking(true);
}

bool CursorBlink::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
        setBlinking(true);
        if (desktop_.timeoutMs > 0)
            rest_.start();
        break;
    case QEvent::FocusOut:
        // Whatever takes the focus blinks as the desktop says.
        rest_.stop();
        setBlinking(true);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlink::setBlinking(bool on)
{
    // The flash time is the application's: only the focused box blinks, and a change restarts
    // its blinking, or stops it with the cursor shown.
    const int flashMs = on ? desktop_.flashMs : 0;
    if (QApplication::cursorFlashTime() != flashMs)
        QApplication::setCursorFlashTime(flashMs);
}
