#include "port_lines.h"

#include <QByteArrayList>

namespace
{

QString caretForm(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 32)
            shown += QLatin1Char('^') + QChar(c.unicode() + 64);
        else if (c.unicode() == 127)
            shown += QLatin1String("^?");
        else
            shown += c;
    }
    return shown;
}

// A text the system gives (a description, a path), as the locale writes it.
QByteArray systemField(const QString& text)
{
    return text.isEmpty() ? QByteArray("-") : caretForm(text).toLocal8Bit();
}

// A text the reader sent: its own bytes, one a character, as zr-reader's other commands print it.
QByteArray readerField(const QString& text, ReaderOutput form)
{
    return text.isEmpty() ? QByteArray("-") : readerOutput(caretForm(text).toLatin1(), form);
}

QByteArrayList portFields(const ListedPort& port)
{
    return {port.number ? QByteArray::number(port.number) : QByteArray("-"),
            systemField(port.port.device),
            systemField(port.stablePath),
            systemField(port.port.description),
            systemField(port.port.manufacturer),
            systemField(port.port.serialNumber)};
}

} // namespace

QByteArray portLine(const ListedPort& port)
{
    return portFields(port).join('\t');
}

QByteArray probedLine(const ReaderProbe::Probed& probed, ReaderOutput form)
{
    using Kind = ReaderProbe::Answer::Kind;
    const ReaderProbe::Answer& answer = probed.answer;
    QByteArrayList fields = portFields(probed.listed);
    switch (answer.kind) {
    case Kind::Reader:
        fields << readerField(answer.identification, form) << readerField(answer.id1, form)
               << readerField(answer.id2, form);
        break;
    case Kind::NoReader:
        fields << "no reader";
        break;
    case Kind::NoIdentifiers:
        fields << readerField(answer.identification, form) << "Error communicating with reader";
        break;
    case Kind::Busy:
        // The holder where the system names it, else the lock file in the way and what to do.
        if (!answer.holder.isEmpty())
            fields << "busy: " + systemField(answer.holder);
        else if (!answer.lockFile.isEmpty())
            fields << "busy: " + systemField(answer.reason);
        else
            fields << "busy";
        break;
    case Kind::NotOpened:
        fields << "not opened: " + systemField(answer.reason);
        break;
    }
    return fields.join('\t');
}
