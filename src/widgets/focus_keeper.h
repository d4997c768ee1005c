#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// Disables an operation's own buttons while it runs, and gives the keyboard back to the one
// that had it when they are enabled again. Disabling the button that has the focus hands the
// focus to the next control, and enabling it again does not bring it back: a keyboard user
// pressing Space again would start that control's operation instead. So the window's focus
// widget is read as the buttons are disabled and again as they are enabled, and when the focus
// is still where disabling put it (no click or Tab moved it meanwhile), it goes back. Focus
// events are not watched: the window system delivers them before or after the focus moves,
// and not at all while the window is not active.
class FocusKeeper
{
public:
    explicit FocusKeeper(const QList<QWidget*>& buttons);
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    QPointer<QWidget> window_;
    QList<QPointer<QWidget>> buttons_;
    QPointer<QWidget> displaced_;  // the button that had the focus, or none
    QPointer<QWidget> substitute_; // where disabling put the focus instead, or nowhere
    bool hadNoFocus_ = false;      // disabling left the window without a focus widget
};
