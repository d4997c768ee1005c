#pragma once

#include <QByteArray>

// How the reader's own bytes (its identification line, its identifiers) go to standard output.
enum class ReaderOutput {
    // As they came, one byte each: a script reads them, and gets what the reader holds.
    AsSent,
    // Standard output is a terminal: shown as text in the locale's encoding, every control
    // character escaped ("\x1B"), so that a reader's line can neither move the cursor nor
    // retitle the window, as ls shows a file's name.
    Shown,
};

QByteArray readerOutput(const QByteArray& bytes, ReaderOutput form);
