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
inline const QString noPortSelected = QStringLiteral("you must select a comm port");
inline const QString deleteWarning =
    QStringLiteral("This will delete all data in the reader\rDo you wish to continue?");
inline const QString switchesWarning =
    QStringLiteral("RS232 logging will be turned off\rComma Delimited option will be turned off\r"
                   "Duplicate Read checking will be turned off");
inline const QString parametersSet = QStringLiteral("Parameters have been set");
inline const QString readerCleared = QStringLiteral("        Reader Data Cleared         ");

// The simulated reader's identification line, its answer to "V" (without the CR).
inline const QByteArray identificationLine = QByteArrayLiteral("ZR READER V3.0");

// An identifier refused before it is sent; `named` is "ID 1" or "ID 2".
inline QString unsendableIdentifier(const QString& named)
{
    return idsNotSent + '\r' + named +
           " may hold only printable characters, one byte each (Latin-1)";
}

// An upload whose file failed: what was done (e.g. "Cannot create "), to which file, and why.
inline QString notSaved(const QString& action, const QString& path, const QString& reason)
{
    return "Upload failed: the records were not all saved\r" + action + path + '\r' + reason;
}

// An upload stopped by the user after `saved` records, written to `path`.
inline QString uploadStopped(qint64 saved, const QString& path)
{
    return QStringLiteral("Upload stopped\rRecords saved: %1\r%2").arg(saved).arg(path);
}

// An upload stopped before it created its file, which was to be `path`.
inline QString uploadStoppedBeforeTheFile(const QString& path)
{
    return QStringLiteral("Upload stopped\rNothing was saved: %1 was left as it was").arg(path);
}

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

// A text of the system's as a program writes it on a console: each CR a line break, in the
// locale's encoding (a reader's "é" comes out as UTF-8).
inline QByteArray consoleLines(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.toLocal8Bit() + '\n';
}

} // namespace ReaderTexts
