/*
 * Connects the termination request to close(); Qt drops the connection when the window is
 * destroyed.
 */
#include "close_on_signal.h"

#include <QWidget>

CloseOnSignal::CloseOnSignal(QWidget& window, QObject* parent) : QObject(parent)
{
    connect(&signals_, &TerminationSignals::requested, &window, &QWidget::close);
}
