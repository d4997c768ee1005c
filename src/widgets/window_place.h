#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// Where the main window's client area opens: 885, 1410 twips from the screen's corner.
constexpr QPoint mainWindowPlace{59, 94};
// Where the terminal window's client area opens: 3480, 1920 twips.
constexpr QPoint terminalWindowPlace{232, 128};

// Puts a window that is about to open on `screen`, its client area at `place` from the
// screen's top-left corner, in pixels as at 96 dpi (Qt scales them for a denser screen).
// A screen too small for it there gets it moved only as far as needed to keep it within the
// screen's available area. The window system puts the frame around the client area; one
// that places windows itself (Wayland) decides on its own.
void placeWindow(QWidget& window, QPoint place, QScreen* screen);

// The client area `wanted`, moved as little as needed to lie within `available`; when it is
// larger than that, its top-left corner is the available one's.
QRect keptWithin(QRect wanted, const QRect& available);
