/*
 * The constructor notes which button has the focus before it disables any, and the destructor
 * enables them all before it decides whether to give the focus back.
 */
#include "focus_keeper.h"

FocusKeeper::FocusKeeper(const QList<QWidget*>& buttons)
{
    if (buttons.isEmpty())
        return;
    window_ = buttons.first()->window();
    QWidget* const focus = window_->focusWidget();
    for (QWidget* button : buttons) {
        buttons_.append(button);
        if (button == focus)
            displaced_ = button;
    }
    for (QWidget* button : buttons)
        button->setEnabled(false);
    substitute_ = window_->focusWidget();
    // Kept apart from substitute_, a QPointer that also turns null when its widget is deleted; the
    // destructor then leaves the focus alone.
    hadNoFocus_ = !substitute_;
}

FocusKeeper::~FocusKeeper()
{
    for (const QPointer<QWidget>& button : buttons_) {
        if (button)
            button->setEnabled(true);
    }
    if (!window_ || !displaced_ || !displaced_->isEnabled())
        return;
    QWidget* const focus = window_->focusWidget();
    if (hadNoFocus_ ? !focus : (substitute_ && focus == substitute_))
        displaced_->setFocus(Qt::OtherFocusReason);
}
