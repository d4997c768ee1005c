#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// The system's own texts and the upload file's layout, as every test expects them.
namespace ReaderTexts
{

inline const QString notConnected = QStringLiteral("Reader is not Connected");
inline const QString commError =
    QStringLiteral("Error communicating with reader\rMake sure reader is connected and powered");
inline const QString idsNotSent = QStringLiteral("IDs have not been sent");
inline const QString cannotOpen = QStringLiteral("unable to open communications port");
inline const QString rangeMessage = QStringLiteral("Record length must be between 4 and 30");
inline const QString uploadComplete = QStringLiteral("        Upload Complete         ");

// The upload file for these records: each record, its CR, and the line end CR LF.
inline QByteArray fileFor(const QList<QByteArray>& records)
{
    QByteArray bytes;
    for (const QByteArray& record : records)
        bytes += record + "\r\r\n";
    return bytes;
}

inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A text of the system's as a program writes it on a console: each CR a line break.
inline QByteArray consoleLines(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.toLatin1() + '\n';
}

} // namespace ReaderTexts
