#pragma once

#include "cli/arguments.h"
#include "cli/reader_command.h"
#include "operation_rows.h"
#include "reader_line.h"

#include <QBuffer>
#include <functional>

// zr-reader run in this process: the real routines, port and reader; its standard output and
// standard error kept.
struct CommandLine : ReaderLine {
    QBuffer out, errors;
    int status = -1;
    // Runs once the command is made, before it starts: a test arranges a stop here, in a
    // step whose context is thisRun(), so that the step goes with the command.
    std::function<void(ReaderCommand&)> starting;
    // An object that lives while one command runs (null between runs).
    QObject* thisRun() const { return thisRun_; }

    CommandLine()
    {
        reader.setRecords(operationRecords);
        // A reader thinks before it tells its time: a tenth of the 100 ms interval, so that a
        // loaded machine still leaves the answer well inside it.
        reader.setAnswerDelay("t", 10);
    }

    ParsedArguments run(const QStringList& arguments) { return run(comm1, arguments); }

    // The next command as another zr-reader started at once would run it: a port of its own on
    // the same reader.
    ParsedArguments runAsNewProgram(const QStringList& arguments)
    {
        QtSerialPort fresh([this](int) { return reader.devicePath(); });
        return run(fresh, arguments);
    }

    ParsedArguments run(SerialPort& port, const QStringList& arguments)
    {
        out.setData({});
        errors.setData({});
        out.open(QIODevice::WriteOnly);
        errors.open(QIODevice::WriteOnly);
        const ParsedArguments parsed = parseArguments(arguments);
        if (parsed.request) {
            ReaderCommand command(port, out, errors);
            QObject run; // ends before the command does
            thisRun_ = &run;
            command.setPcClock([] { return operationPcTime; });
            if (starting)
                starting(command);
            status = command.run(*parsed.request);
            thisRun_ = nullptr;
        }
        out.close();
        errors.close();
        return parsed;
    }

private:
    QObject* thisRun_ = nullptr;
};
