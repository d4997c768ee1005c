#pragma once

#include "reader_texts.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

// One request that the window's buttons and zr-reader's commands both make: what the window
// is set to and clicks, the command line that asks for the same, and the bytes the reader
// must receive either way. The reader holds its start-up state (see SimulatedReader).
struct OperationRow {
    const char* name;
    // The window: controls to set first ("Option4", "Text3=7", "Check1" toggles), then a button.
    QStringList windowSteps;
    const char* button;
    QStringList arguments; // zr-reader's, without --port
    QByteArray wire;
    QByteArray printed = {}; // what zr-reader prints (the window shows the same in its controls)
};

// The PC's clock while a row runs, and the records the reader holds for its upload: one of the
// longest record length the storage parameters set, one with spaces, one with commas.
inline const QDateTime operationPcTime{QDate(2026, 12, 16), QTime(18, 49, 55)};
inline const QList<QByteArray> operationRecords{QByteArray(30, 'A'), "R2 " + QByteArray(27, 'b'),
                                                QByteArray("R3, with, commas")};

// "RECORD 0", "RECORD 1", ...: a reader holding `count` records, enough for an upload to be
// caught in the middle.
inline QList<QByteArray> numberedRecords(int count)
{
    QList<QByteArray> records;
    for (int i = 0; i < count; ++i)
        records << "RECORD " + QByteArray::number(i);
    return records;
}

inline QByteArray identifierWrites(const QByteArray& id1, const QByteArray& id2)
{
    return QByteArray(1, '\0') + '1' + id1 + '\r' + QByteArray(1, '\0') + '2' + id2 + '\r';
}

// What the reader receives in an upload: the reader check, the start, and `requests` requests.
inline QByteArray uploadWire(qsizetype requests)
{
    return "V\rlr\r" + QByteArray("l\r").repeated(requests);
}

inline const QList<OperationRow>& operationRows()
{
    using ReaderTexts::identificationLine;
    // The reader's clock reads 99-12-31 23:59:59; the PC's is operationPcTime.
    static const QList<OperationRow> rows{
        {"identify", {}, "Command1", {"identify"}, "V\rV\r", identificationLine + '\n'},
        {"read identifiers", {}, "Command4", {"read-ids"}, "V\rw\r", "ID001\nID002\n"},
        {"write identifiers",
         {"Text4=AB", "Text5=CDE"},
         "Command5",
         {"write-ids", "AB", "CDE"},
         "V\r" + identifierWrites("AB   ", "CDE  ") + "w\r"},
        {"read clock", {}, "Command6", {"read-clock"}, "V\rt\r", "1999-12-31T23:59:59\n"},
        {"set clock",
         {},
         "Command3",
         {"set-clock"},
         "V\r+2612161849551\rt\r",
         "2026-12-16T18:49:55\n"},
        {"logging on", {"Option3"}, "Command2", {"logging", "on"}, "V\rs1\r"},
        {"logging off", {"Option4"}, "Command2", {"logging", "off"}, "V\rs0\r"},
        {"duplicates on", {"Option10"}, "Command10", {"duplicates", "on"}, "V\rd1\r"},
        {"duplicates off", {"Option9"}, "Command10", {"duplicates", "off"}, "V\rd0\r"},
        {"comma on", {"Option12"}, "Command11", {"comma", "on"}, "V\ry1\r"},
        {"comma off", {"Option11"}, "Command11", {"comma", "off"}, "V\ry0\r"},
        {"storage parameters, start-up flags",
         {"Text3=7"},
         "Command7",
         {"set-params", "--length", "7", "--yes"},
         "V\r\\007100\r"},
        {"storage parameters, every flag turned",
         {"Text3=30", "Check2", "Check3", "Check5"},
         "Command7",
         {"set-params", "--length=30", "--time-stamp", "off", "--log-id1", "on", "--log-id2=on",
          "--yes"},
         "V\r\\030011\r"},
        {"clear", {}, "Command9", {"clear", "--yes"}, "V\rcl\r"},
        // One request per record and the one that brings "END".
        {"upload", {}, "Command8", {"upload", "FILE"}, uploadWire(operationRecords.size() + 1)},
    };
    return rows;
}
