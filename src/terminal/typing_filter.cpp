#include "typing_filter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace
{

bool isFocusKey(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// Keys whose character some platforms leave out of the event's text.
std::optional<char> controlCharacter(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    case Qt::Key_Backspace:
        return '\b';
    case Qt::Key_Escape:
        return '\x1b';
    default:
        return std::nullopt;
    }
}

// What Control with a key types: LF with Enter, DEL with Backspace, and with @, a letter, [, \,
// ], ^ or _ the code 64 below it (Ctrl+A is 1, Ctrl+[ is 27). Shift may be held too; with Alt
// (AltGr on some systems) the key types its own character. Keyboards and platforms differ in
// the text they give these keys, so the key decides, not the text.
std::optional<char> controlCombination(const QKeyEvent& key)
{
    const auto held = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (held != TypingFilter::controlModifier)
        return std::nullopt;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\n';
    case Qt::Key_Backspace:
        return '\x7f';
    default:
        break;
    }
    if (key.key() >= Qt::Key_At && key.key() <= Qt::Key_Underscore)
        return char(key.key() - Qt::Key_At);
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> TypingFilter::bytesFor(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_F10)
        return QByteArray(1, '\0');
    // Tab moves the focus; Delete edits the box, whatever character the platform gives it.
    if (isFocusKey(key.key()) || key.key() == Qt::Key_Delete)
        return std::nullopt;
    if (const auto control = controlCombination(key))
        return QByteArray(1, *control);
    if (const auto control = controlCharacter(key.key()))
        return QByteArray(1, *control);
    if (key.text().isEmpty())
        return std::nullopt;
    return bytesFor(key.text());
}

QByteArray TypingFilter::bytesFor(const QString& text)
{
    // A character typed as a letter and a combining accent is still one Latin-1 character.
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QByteArray bytes;
    bytes.reserve(composed.size());
    for (const QChar ch : composed) {
        if (ch.unicode() <= 0xff)
            bytes += char(ch.unicode());
    }
    return bytes;
}

bool TypingFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claiming the key keeps shortcuts off it; it then arrives as a key press.
        auto* key = static_cast<QKeyEvent*>(event);
        if (isFocusKey(key->key()) || bytesFor(*key)) {
            key->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        const auto bytes = bytesFor(*static_cast<QKeyEvent*>(event));
        if (!bytes)
            break;
        if (!bytes->isEmpty())
            emit typed(*bytes);
        return true;
    }
    case QEvent::InputMethod: {
        // Composed characters arrive here instead of as key presses; the box must not insert
        // them itself either.
        auto* input = static_cast<QInputMethodEvent*>(event);
        const QByteArray bytes = bytesFor(input->commitString());
        if (!bytes.isEmpty())
            emit typed(bytes);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
