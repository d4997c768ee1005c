#pragma once

#include <QCursor>
#include <QGuiApplication>

// One cursor over the whole application for as long as this lives: the wait cursor while an
// operation runs, the ordinary pointer over a box that the operation asks the user to answer.
// Nested ones (a click dispatched during a reply wait) stack and each takes its own off again.
class OverrideCursor
{
public:
    explicit OverrideCursor(Qt::CursorShape shape)
    {
        QGuiApplication::setOverrideCursor(QCursor(shape));
    }
    ~OverrideCursor() { QGuiApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};
