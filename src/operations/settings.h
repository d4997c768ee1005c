#pragma once

#include "link/outcome.h"

#include <QByteArray>
#include <QString>
#include <optional>

class ReaderExchange;

// The reader's settings: three On/Off switches ("s", "d", "y" with "1" or "0"), the storage
// parameters ("\", three digits, three flags), and clearing its data ("cl"). None of them
// reads an answer to its own command.
namespace ReaderSettings
{

struct StorageParameters {
    int recordLength = 0; // 4 to 30
    bool timeStamping = true;
    bool logId1 = false;
    bool logId2 = false;
};

constexpr int shortestRecord = 4;
constexpr int longestRecord = 30;
constexpr const char* recordLengthRange = "Record length must be between 4 and 30";

// A record length as typed: nothing but digits, read as a whole number ("007" is 7), at most
// three of them; nothing for anything else.
std::optional<int> recordLength(const QString& text);
bool recordLengthAllowed(int length);

QByteArray switchCommand(char letter, bool on);
QByteArray storageCommand(const StorageParameters& parameters);

// The frame around one switch command.
Outcome setSwitch(ReaderExchange& exchange, char letter, bool on);
// The frame around the storage parameters command; the caller has checked the record length
// and had the user agree to losing the reader's data.
Outcome setParameters(ReaderExchange& exchange, const StorageParameters& parameters);
// The frame around "cl".
Outcome clearReaderData(ReaderExchange& exchange);

} // namespace ReaderSettings
