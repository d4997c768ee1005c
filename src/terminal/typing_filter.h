#pragma once

#include <QByteArray>
#include <QObject>
#include <optional>

class QKeyEvent;

// Watches the terminal's typing box: every key that makes a character becomes one byte for the
// line and is swallowed, so the box never inserts it itself; F10 with any modifiers sends NUL.
// F10 and Tab are claimed before any shortcut can take them; Tab then moves the focus as usual.
// Control with a key types a control code: Ctrl+A is 1, Ctrl+[ is 27, Ctrl+Enter LF and
// Ctrl+Backspace DEL. Keys that make no character (arrows, Home, End, Delete) act on the box
// and send nothing.
class TypingFilter : public QObject
{
    Q_OBJECT
public:
    // The Control key. On macOS Qt calls it Meta, and gives the Command key the Control name.
#ifdef Q_OS_MACOS
    static constexpr Qt::KeyboardModifier controlModifier = Qt::MetaModifier;
#else
    static constexpr Qt::KeyboardModifier controlModifier = Qt::ControlModifier;
#endif

    using QObject::QObject;

    // The bytes a key press sends, or nothing when the key is left to the box. A character
    // outside Latin-1 has no byte: the key is swallowed and sends nothing.
    static std::optional<QByteArray> bytesFor(const QKeyEvent& key);
    // Text entered in one piece (an input method's commit), one byte per Latin-1 character.
    static QByteArray bytesFor(const QString& text);

signals:
    void typed(const QByteArray& bytes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
