#include "digit_filter.h"

#include <QKeyEvent>

bool DigitFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Tab moves the focus before any character is typed; Delete types nothing.
    if (key->text().isEmpty() || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab ||
        key->key() == Qt::Key_Backtab)
        return false;
    const char16_t code = key->text().at(0).unicode();
    if (code == 8)
        return false;
    return code < u'0' || code > u'9';
}
