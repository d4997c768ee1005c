#pragma once

#include <QCursor>
#include <QGuiApplication>

// The wait cursor for as long as an operation runs; operations that nest (a click dispatched
// during a reply wait) stack their cursors and each takes its own off again.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
