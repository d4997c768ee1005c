#pragma once

#include "simulated_reader.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <unistd.h>

// A program that a test runs as a process of its own, zr-reader above all: started as the test
// says, and awaited with a bound.
struct ProgramOptions {
    QString workingFolder;             // the test's own when empty
    QStringList environment;           // NAME=value, over the test's own
    QStringList wrapper;               // runs the program: setpriv ..., or sh -c SCRIPT ("$0" "$@")
    SimulatedReader* reader = nullptr; // the line it is given, if any; outlives the program
};

// What a program run to its end did.
struct ProgramRun {
    int status = -1; // -1 when it was killed or did not end in time
    QByteArray out, errors;
};

// As root, a wrapper that runs the program as the user nobody, so that file modes bind it as
// they bind a user; as a user, none is needed.
inline QStringList asNobodyWhenRoot()
{
    if (::geteuid() != 0)
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
}

// A started program. When it dies by a signal on a simulated reader's line, the line is left as
// the system leaves a real port at its last close: no longer held exclusive.
struct StartedProgram {
    QProcess process;

    void start(const QString& program, const QStringList& arguments,
               const ProgramOptions& options = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& setting : options.environment)
            environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
        process.setProcessEnvironment(environment);
        if (!options.workingFolder.isEmpty())
            process.setWorkingDirectory(options.workingFolder);
        if (SimulatedReader* reader = options.reader)
            QObject::connect(&process, &QProcess::finished,
                             [reader](int, QProcess::ExitStatus how) {
                                 if (how == QProcess::CrashExit)
                                     reader->endExclusiveUse();
                             });
        if (options.wrapper.isEmpty())
            process.start(program, arguments);
        else
            process.start(options.wrapper.first(),
                          options.wrapper.mid(1) + QStringList{program} + arguments);
    }

    bool killed() const { return process.exitStatus() == QProcess::CrashExit; }

    // Waits for its end, killing it after `timeoutMs`.
    ProgramRun finish(int timeoutMs = 60000)
    {
        ProgramRun run;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            run.errors = "did not end within " + QByteArray::number(timeoutMs / 1000) + " s";
            return run;
        }
        run.status = killed() ? -1 : process.exitCode();
        run.out = process.readAllStandardOutput();
        run.errors = process.readAllStandardError();
        return run;
    }
};

// Runs a program to its end.
inline ProgramRun runProgram(const QString& program, const QStringList& arguments,
                             const ProgramOptions& options = {}, int timeoutMs = 60000)
{
    StartedProgram started;
    started.start(program, arguments, options);
    return started.finish(timeoutMs);
}

// The options of a program started in `folder`, by `wrapper` when there is one.
inline ProgramOptions inFolder(const QString& folder, const QStringList& wrapper = {})
{
    ProgramOptions options;
    options.workingFolder = folder;
    options.wrapper = wrapper;
    return options;
}

// The options of a program given the reader's line.
inline ProgramOptions onTheLine(SimulatedReader& reader)
{
    ProgramOptions options;
    options.reader = &reader;
    return options;
}

#ifdef ZR_READER_PROGRAM
// zr-reader as its own program; on the options' reader's line, when they name one.
inline QStringList zrReaderArguments(const QStringList& arguments, const ProgramOptions& options)
{
    if (!options.reader)
        return arguments;
    return QStringList{QStringLiteral("--port"), options.reader->devicePath()} + arguments;
}
inline ProgramRun runZrReader(const QStringList& arguments, const ProgramOptions& options = {},
                              int timeoutMs = 60000)
{
    return runProgram(QStringLiteral(ZR_READER_PROGRAM), zrReaderArguments(arguments, options),
                      options, timeoutMs);
}
inline void startZrReader(StartedProgram& started, const QStringList& arguments,
                          const ProgramOptions& options = {})
{
    started.start(QStringLiteral(ZR_READER_PROGRAM), zrReaderArguments(arguments, options),
                  options);
}
#endif
