/*
 * Passes bytes through unchanged, or decodes them as Latin-1 and escapes control characters.
 */
#include "reader_output.h"

#include "system/shown_path.h"

#include <QString>

QByteArray readerOutput(const QByteArray& bytes, ReaderOutput form)
{
    if (form == ReaderOutput::AsSent)
        return bytes;
    return escapedControls(QString::fromLatin1(bytes)).toLocal8Bit();
}
