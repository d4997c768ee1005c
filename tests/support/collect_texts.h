#pragma once

#include "reader_texts.h"

#include <QDir>
#include <QString>

// What zr-reader collect prints and tells, and the folder it fills, as the tests expect them.
namespace CollectTexts
{

// Standard output: the new records, the records the reader holds, and the file when any is new.
inline QByteArray printed(qint64 newRecords, qint64 held, const QString& file)
{
    QByteArray lines = QByteArray::number(newRecords) + '\n' + QByteArray::number(held) + '\n';
    return newRecords > 0 ? lines + file.toLocal8Bit() + '\n' : lines;
}

// After "cl", the reader shows that it is empty: a fresh "lr", and "END" to the first "l".
inline const QByteArray clearShown = "cl\rlr\rl\r";

// What the reader receives in a collect that ends with "END" after `records` records; with
// --metrics its clock is read last.
inline QByteArray wire(qsizetype records, bool clear = false, bool metrics = false)
{
    return "V\rw\rlr\r" + QByteArray("l\r").repeated(records + 1) +
           (clear ? clearShown : QByteArray()) + (metrics ? "t\r" : "");
}

// The collect's words for a line that says something other than the reader's answers.
inline const QString echoRefused =
    QStringLiteral("Collect refused: the line echoes what is sent, so what answers is no reader "
                   "(a loopback plug, a wrong cable, or a modem in echo mode): nothing was "
                   "stored and the reader was not cleared");
inline const QString unaskedRefused =
    QStringLiteral("Collect failed: the reader sent lines nobody asked for during the upload, so "
                   "RS232 logging may be on: no record was taken and the reader was not cleared "
                   "(the next collect takes them)");
inline const QString notCleared =
    QStringLiteral("The new records were saved, but the reader was not cleared: ");
inline const QString endWithoutCr =
    notCleared +
    QStringLiteral("\"END\" came without its CR, so it may have begun a record: the records "
                   "from there on stay in the reader for the next collect");
inline const QString clearNotShown =
    QStringLiteral("The reader was sent \"cl\" after its new records were saved, but did not "
                   "show that it is empty: its pointer stays where this collect left it, so the "
                   "next collect neither loses nor repeats a record");
inline QString pastTheBound(qint64 ms)
{
    return notCleared + QStringLiteral("saving them took %1 ms, and \"cl\" goes only within "
                                       "2000 ms of \"END\" (a record read meanwhile would be "
                                       "erased unread)")
                            .arg(ms);
}

// The simulated reader as the collect names it.
inline QString readerName(const QByteArray& identifiers = "ID001ID002")
{
    return QString::fromLatin1(ReaderTexts::identificationLine + ", " + identifiers);
}

inline QString noMatch(const QString& folder, const QString& reader, qint64 records)
{
    return QStringLiteral("No earlier collect into %1 took records of this reader (%2): all %3 "
                          "records are new")
        .arg(folder, reader)
        .arg(records);
}

inline QString stopped(qint64 kept, const QString& file)
{
    return QStringLiteral("Collect stopped\rNew records kept: %1\r%2").arg(kept).arg(file);
}

inline QString waiting(const QString& folder)
{
    return QStringLiteral("Waiting for the collect under way into %1").arg(folder);
}

inline QString badState(const QString& folder, const QString& why)
{
    return QStringLiteral("Collect not started: the state %1/.zr-collect-state cannot be read "
                          "(%2). To start over, remove it: the next collect then takes every "
                          "record again")
        .arg(folder, why);
}

// Every day file in the folder, oldest first, one after the other: what the collects took.
inline QByteArray dayFiles(const QString& folder)
{
    QByteArray all;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        all += ReaderTexts::contents(dir.filePath(name));
    return all;
}

} // namespace CollectTexts
