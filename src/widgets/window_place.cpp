/*
 * Offsets the window from the corner of the screen's full geometry, then clamps it to the
 * available area.
 */
#include "window_place.h"

#include <QScreen>
#include <QWidget>

void placeWindow(QWidget& window, QPoint place, QScreen* screen)
{
    if (!screen)
        return; // no screen to place it on: the window system decides
    window.setScreen(screen);
    const QRect wanted(screen->geometry().topLeft() + place, window.size());
    window.setGeometry(keptWithin(wanted, screen->availableGeometry()));
}

QRect keptWithin(QRect wanted, const QRect& available)
{
    if (wanted.right() > available.right())
        wanted.moveRight(available.right());
    if (wanted.bottom() > available.bottom())
        wanted.moveBottom(available.bottom());
    // Left and top come last so they win when oversized: 800 wide in 0 to 639 first gets left
    // -160, then 0.
    if (wanted.left() < available.left())
        wanted.moveLeft(available.left());
    if (wanted.top() < available.top())
        wanted.moveTop(available.top());
    return wanted;
}
