#pragma once

#include "collect/collect_address.h"
#include "operations/settings.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// What zr-reader was asked to do, read from its command line.
struct ReaderRequest {
    enum class Command {
        Help,
        Version,
        Identify,
        ReadIds,
        WriteIds,
        ReadClock,
        CheckClock,
        SetClock,
        Logging,
        Duplicates,
        Comma,
        SetParams,
        Clear,
        Upload,
        Collect,
        Records,
        Ports,
    };

    Command command = Command::Help;
    QString port = QStringLiteral("1");           // "1", "2" or a device path
    QString id1, id2;                             // write-ids
    bool on = false;                              // the switches
    ReaderSettings::StorageParameters parameters; // set-params
    bool yes = false;                             // set-params, clear: the user agreed to erasing
    QString file;                                 // upload; "-" is standard output
    bool noClobber = false;                       // upload: keep a file that holds something
    CollectAddress::Address target; // collect, records: a folder, sqlite:PATH or a PostgreSQL URI
    bool clearAfter = false;        // collect --clear: clear the reader after
    QDate day;                      // records --day: that day's records alone
    int tolerance = 2;              // check-clock: seconds the clocks may differ
    QString metrics;    // collect, check-clock: where the run's figures go (Prometheus text format)
    bool probe = false; // ports: ask each free port for a reader
};

// The request, or why the command line is wrong (in words for the user).
struct ParsedArguments {
    std::optional<ReaderRequest> request;
    QString error;
};

// Reads the arguments after the program's name. Options may stand anywhere; "--" ends them.
ParsedArguments parseArguments(const QStringList& arguments);
