#include "focus_keeper.h"

#include <QAbstractButton>
#include <QEvent>

FocusKeeper::FocusKeeper(QWidget& window) : QObject(&window), window_(window)
{
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        button->installEventFilter(this);
}

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::FocusOut && !button->isEnabled()) {
        // Disabled while it had the focus. When the control that took the focus over is
        // disabled in turn (Set Date/Time disables both clock buttons), the focus moves on
        // again, and the button to give it back to stays the first one.
        if (!displaced_ || button != substitute_)
            displaced_ = button;
        substitute_ = window_.focusWidget();
    } else if (event->type() == QEvent::EnabledChange && button->isEnabled() &&
               button == displaced_) {
        if (window_.focusWidget() == substitute_)
            button->setFocus(Qt::OtherFocusReason);
        displaced_ = nullptr;
        substitute_ = nullptr;
    }
    return QObject::eventFilter(watched, event);
}
