// zr-reader: one reader operation from the command line, for scripts and scheduled jobs.
#include "arguments.h"
#include "command_table.h"
#include "link/system_serial_port.h"
#include "reader_command.h"
#include "system/termination_signals.h"
#include "system/undecoded_bytes.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <optional>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace
{

bool isTerminal(int descriptor)
{
#ifdef Q_OS_UNIX
    return ::isatty(descriptor) == 1;
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}

// Standard error holds zr-reader's own lines, which cron mails and scripts read: what Qt and
// its drivers say for developers (a statement they could not free, a server version they do not
// know) is not for the user, who hears of every failure that matters in zr-reader's words.
void keepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fputs(qPrintable(message + QLatin1Char('\n')), stderr);
}

// The arguments after the program's name. On Unix they are read from their bytes: Qt's own list
// has turned any that are not UTF-8 into U+FFFD, and a path holding them into another one.
QStringList argumentsAfterName(int argc, char* argv[])
{
    QStringList arguments;
#ifdef Q_OS_UNIX
    for (int i = 1; i < argc; ++i)
        arguments << UndecodedBytes::decoded(QByteArray(argv[i]));
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    arguments = QCoreApplication::arguments().mid(1);
#endif
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(keepQtQuiet);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zr-reader"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZR_VERSION));

#ifdef Q_OS_UNIX
    // A closed pipe (zr-reader ... | head) is a write that fails, which the program reports,
    // not a signal that kills it before it can.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Straight to the descriptors, no buffer of the C library's between: a write that fails
    // (a full disk, a closed pipe) fails here, where it can be reported.
#ifdef Q_OS_WIN
    // Records and uploads go out byte for byte: in text mode Windows would put a CR before
    // every LF, the reader's CR LF becoming CR CR LF.
    _setmode(1, _O_BINARY);
#endif
    QFile out;
    QFile errors;
    out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    errors.open(2, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);

    const ParsedArguments parsed = parseArguments(argumentsAfterName(argc, argv));
    if (!parsed.request) {
        errors.write("zr-reader: " + parsed.error.toLocal8Bit() +
                     "\nTry 'zr-reader --help' for more information.\n");
        return ExitStatus::usage;
    }
    const ReaderRequest& request = *parsed.request;
    if (request.command == ReaderRequest::Command::Help) {
        out.write(CommandTable::usageText().toLocal8Bit());
        return ExitStatus::done;
    }
    if (request.command == ReaderRequest::Command::Version) {
        out.write("zr-reader " ZR_VERSION "\n");
        return ExitStatus::done;
    }

    SystemSerialPort comm1;
    ReaderCommand command(comm1, out, errors);
    command.setProgressShown(isTerminal(2));
    command.setOutputToTerminal(isTerminal(1));
    // An interrupt stops an upload or a collect after the record in flight, with the file
    // closed and the port released. The other operations take a second at most and end as usual on
    // one.
    std::optional<TerminationSignals> interrupts;
    if (request.command == ReaderRequest::Command::Upload ||
        request.command == ReaderRequest::Command::Collect) {
        interrupts.emplace();
        QObject::connect(&*interrupts, &TerminationSignals::requested, &app,
                         [&command] { command.requestStop(); });
    }
    return command.run(request);
}
