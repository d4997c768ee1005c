#include "arguments.h"

#include "option_reader.h"

#include <QHash>

namespace
{

using Command = ReaderRequest::Command;

struct CommandInfo {
    Command command;
    int operands;
};

const QHash<QString, CommandInfo>& commands()
{
    static const QHash<QString, CommandInfo> table{
        {QStringLiteral("identify"), {Command::Identify, 0}},
        {QStringLiteral("read-ids"), {Command::ReadIds, 0}},
        {QStringLiteral("write-ids"), {Command::WriteIds, 2}},
        {QStringLiteral("read-clock"), {Command::ReadClock, 0}},
        {QStringLiteral("check-clock"), {Command::CheckClock, 0}},
        {QStringLiteral("set-clock"), {Command::SetClock, 0}},
        {QStringLiteral("logging"), {Command::Logging, 1}},
        {QStringLiteral("duplicates"), {Command::Duplicates, 1}},
        {QStringLiteral("comma"), {Command::Comma, 1}},
        {QStringLiteral("set-params"), {Command::SetParams, 0}},
        {QStringLiteral("clear"), {Command::Clear, 0}},
        {QStringLiteral("upload"), {Command::Upload, 1}},
        {QStringLiteral("collect"), {Command::Collect, 1}},
        {QStringLiteral("ports"), {Command::Ports, 0}},
    };
    return table;
}

std::optional<bool> onOff(const QString& word)
{
    if (word == QLatin1String("on"))
        return true;
    if (word == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// The options a command takes besides --help and --version. Every command talks to one port
// but "ports", which lists them all.
bool takesOption(Command command, const QString& option)
{
    if (option == QLatin1String("--port"))
        return command != Command::Ports;
    if (option == QLatin1String("--yes"))
        return command == Command::SetParams || command == Command::Clear;
    if (option == QLatin1String("--probe"))
        return command == Command::Ports;
    if (option == QLatin1String("--tolerance"))
        return command == Command::CheckClock;
    if (option == QLatin1String("--no-clobber"))
        return command == Command::Upload;
    if (option == QLatin1String("--clear"))
        return command == Command::Collect;
    return command == Command::SetParams;
}

// The commands, their operands and each command's checks, on top of the options as Qt's parser
// reads them.
class Parser
{
public:
    explicit Parser(const QStringList& arguments) : options_(arguments) {}

    ParsedArguments parse()
    {
        if (!readOptions())
            return failure(error_);
        if (options_.isSet(QStringLiteral("help")) || options_.isSet(QStringLiteral("version"))) {
            request_.command =
                options_.isSet(QStringLiteral("help")) ? Command::Help : Command::Version;
            return {request_, {}};
        }
        operands_ = options_.operands();
        if (operands_.isEmpty())
            return failure(QStringLiteral("no command given"));
        const QString name = operands_.takeFirst();
        const auto info = commands().constFind(name);
        if (info == commands().constEnd())
            return failure(QStringLiteral("unknown command '%1'").arg(name));
        request_.command = info->command;
        if (operands_.size() != info->operands)
            return failure(
                QStringLiteral("'%1' takes %2").arg(name, operandsWanted(info->command)));
        for (const QString& option : options_.names()) {
            const QString given = QStringLiteral("--") + option;
            if (!takesOption(request_.command, given))
                return failure(QStringLiteral("'%1' does not take %2").arg(name, given));
        }
        return fill(name);
    }

private:
    ParsedArguments failure(const QString& message) { return {std::nullopt, message}; }

    static QString operandsWanted(Command command)
    {
        switch (command) {
        case Command::WriteIds:
            return QStringLiteral("two identifiers: ID1 ID2");
        case Command::Logging:
        case Command::Duplicates:
        case Command::Comma:
            return QStringLiteral("one of: on off");
        case Command::Upload:
            return QStringLiteral("one file (\"-\" for standard output)");
        case Command::Collect:
            return QStringLiteral("one folder");
        default:
            return QStringLiteral("no arguments");
        }
    }

    bool readOptions()
    {
        if (!options_.read())
            return fail(options_.error());
        // Each value is checked as it stands on the command line, the first wrong one told.
        for (const QString& option : options_.names()) {
            if (OptionReader::takesValue(option) && !setValue(option, options_.value(option)))
                return false;
        }
        return true;
    }

    bool setValue(const QString& option, const QString& value)
    {
        if (option == QLatin1String("port")) {
            if (value.isEmpty())
                return fail(QStringLiteral("--port needs 1, 2 or a device"));
            request_.port = value;
            return true;
        }
        if (option == QLatin1String("tolerance")) {
            bool whole = false;
            const int seconds = value.toInt(&whole);
            if (!whole || seconds < 0)
                return fail(
                    QStringLiteral("--tolerance takes a whole number of seconds, 0 or more"));
            request_.tolerance = seconds;
            return true;
        }
        if (option == QLatin1String("length")) {
            const std::optional<int> length = ReaderSettings::recordLength(value);
            if (!length || !ReaderSettings::recordLengthAllowed(*length))
                return fail(QString::fromLatin1(ReaderSettings::recordLengthRange));
            request_.parameters.recordLength = *length;
            return true;
        }
        const std::optional<bool> flag = onOff(value);
        if (!flag)
            return fail(QStringLiteral("--%1 takes on or off").arg(option));
        if (option == QLatin1String("time-stamp"))
            request_.parameters.timeStamping = *flag;
        else if (option == QLatin1String("log-id1"))
            request_.parameters.logId1 = *flag;
        else
            request_.parameters.logId2 = *flag;
        return true;
    }

    ParsedArguments fill(const QString& name)
    {
        request_.yes = options_.isSet(QStringLiteral("yes"));
        request_.probe = options_.isSet(QStringLiteral("probe"));
        request_.noClobber = options_.isSet(QStringLiteral("no-clobber"));
        switch (request_.command) {
        case Command::WriteIds:
            return identifiers();
        case Command::Logging:
        case Command::Duplicates:
        case Command::Comma: {
            const std::optional<bool> flag = onOff(operands_.at(0));
            if (!flag)
                return failure(QStringLiteral("'%1' takes one of: on off").arg(name));
            request_.on = *flag;
            break;
        }
        case Command::SetParams:
            if (!options_.isSet(QStringLiteral("length")))
                return failure(QStringLiteral("'set-params' needs --length N (4 to 30)"));
            if (!request_.yes)
                return failure(QStringLiteral(
                    "'set-params' deletes all data in the reader and turns RS232 logging, comma "
                    "delimited mode and duplicate read checking off: add --yes to go ahead"));
            break;
        case Command::Clear:
            if (!request_.yes)
                return failure(QStringLiteral(
                    "'clear' deletes all data in the reader: add --yes to go ahead"));
            break;
        case Command::Upload:
            if (operands_.at(0).isEmpty())
                return failure(QStringLiteral("'upload' needs a file (\"-\" for standard output)"));
            request_.file = operands_.at(0);
            if (request_.noClobber && request_.file == QLatin1String("-"))
                return failure(QStringLiteral(
                    "'upload -' writes to standard output: --no-clobber needs a file"));
            break;
        case Command::Collect:
            if (operands_.at(0).isEmpty())
                return failure(QStringLiteral("'collect' needs a folder"));
            request_.folder = operands_.at(0);
            request_.clearAfter = options_.isSet(QStringLiteral("clear"));
            break;
        default:
            break;
        }
        return {request_, {}};
    }

    ParsedArguments identifiers()
    {
        // The window's boxes hold five characters at most; a longer identifier would be cut.
        for (int i = 0; i < 2; ++i) {
            if (operands_.at(i).size() > 5)
                return failure(QStringLiteral("ID %1 may hold at most five characters").arg(i + 1));
        }
        request_.id1 = operands_.at(0);
        request_.id2 = operands_.at(1);
        return {request_, {}};
    }

    bool fail(const QString& message)
    {
        error_ = message;
        return false;
    }

    OptionReader options_;
    ReaderRequest request_;
    QStringList operands_;
    QString error_;
};

} // namespace

ParsedArguments parseArguments(const QStringList& arguments)
{
    return Parser(arguments).parse();
}

QString usageText()
{
    return QStringLiteral(
        "Usage: zr-reader [--port 1|2|DEVICE] COMMAND [ARGUMENTS]\n"
        "Runs one operation on the reader at the serial port and ends.\n"
        "\n"
        "Commands:\n"
        "  identify                       print the reader's identification line\n"
        "  read-ids                       print ID 1 and ID 2, one a line\n"
        "  write-ids ID1 ID2              write both (padded to five), read them back\n"
        "  read-clock                     print the reader's date and time (2026-12-16T18:49:55)\n"
        "  check-clock [--tolerance S]    print the reader's time and its offset from the PC's\n"
        "                                 in seconds; status 1 when more than S (default 2) off\n"
        "  set-clock                      set the reader's clock from the PC's\n"
        "  logging on|off                 RS232 logging\n"
        "  duplicates on|off              duplicate read checking\n"
        "  comma on|off                   comma delimited mode\n"
        "  set-params --length N [--time-stamp on|off] [--log-id1 on|off] [--log-id2 on|off] "
        "--yes\n"
        "                                 set the storage parameters (erases the reader's data)\n"
        "  clear --yes                    erase the reader's data\n"
        "  upload FILE [--no-clobber]     copy the reader's records into FILE (\"-\": standard "
        "output);\n"
        "                                 --no-clobber: never replace a file that holds something\n"
        "  collect DIR [--clear]          append the records no earlier collect into DIR took\n"
        "                                 to DIR/YYYY-MM-DD.txt; print the new count, the\n"
        "                                 reader's count and the file; --clear: then clear the\n"
        "                                 reader in the same session\n"
        "  ports [--probe]                list the serial ports; --probe: ask each free one for a\n"
        "                                 reader (status 1 when none answers)\n"
        "\n"
        "Options:\n"
        "  --port 1|2|DEVICE  the first or second serial port the system lists, or a device\n"
        "                     (default: 1)\n"
        "  --help             show this text and end\n"
        "  --version          show the version and end\n"
        "\n"
        "Exit status: 0 done; 1 the reader did not answer or answered wrongly, its clock is off\n"
        "(check-clock) or no port has a reader (ports --probe); 2 wrong usage; 3 the port cannot\n"
        "be opened; 4 the upload file cannot be written, or holds something (--no-clobber), or "
        "the\n"
        "collect's folder or state cannot be made, read or written; 130 stopped by an "
        "interrupt.\n");
}
