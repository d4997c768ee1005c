#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the keyboard on a button that its operation disables while it runs. Disabling the
// button that has the focus hands the focus to the next control, and enabling it again does
// not bring it back: a keyboard user pressing Space again would start that control's
// operation instead. So a button of the window that lost the focus by being disabled gets it
// back when it is enabled again, unless the focus has been moved meanwhile (a click or a Tab).
class FocusKeeper : public QObject
{
    Q_OBJECT
public:
    // Watches every button the window holds.
    explicit FocusKeeper(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    QPointer<QWidget> displaced_;  // the button that had the focus when it was disabled
    QPointer<QWidget> substitute_; // where disabling put the focus instead, or nowhere
};
