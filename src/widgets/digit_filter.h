#pragma once

#include <QObject>

// Lets only digits and backspace through from the keyboard. Keys that type no character
// (arrows, Delete, Home) pass; pasted text is not a key press and is not filtered here.
class DigitFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
