/*
 * Turns the words after the program's name into a ReaderRequest, or into one message saying why
 * they are wrong. A single Parser carries the work: options are read and their values checked
 * first, then the command's row is looked up, then the operands and the checks of that command
 * alone. The steps share one request that fills up on the way, and the first failure ends the
 * parse, so no half-filled request is handed out.
 */
#include "arguments.h"

#include "collect/collect_address.h"
#include "command_table.h"
#include "operations/collect_state.h"
#include "option_reader.h"
#include "system/shown_path.h"
#include "system/undecoded_bytes.h"

namespace
{

using RequestCommand = ReaderRequest::Command;

// Only the exact lower-case words count: "On" or "1" gives no value, which the callers must tell
// apart from a valid "off" before they use the result.
std::optional<bool> onOff(const QString& word)
{
    if (word == QLatin1String("on"))
        return true;
    if (word == QLatin1String("off"))
        return false;
    return std::nullopt;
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
        // Help and version come before the operands are looked at, so they work with no command or
        // an unknown one. A wrong option value has already failed above, even next to --help. With
        // both given, help wins.
        if (options_.isSet(QStringLiteral("help")) || options_.isSet(QStringLiteral("version"))) {
            request_.command = options_.isSet(QStringLiteral("help")) ? RequestCommand::Help
                                                                      : RequestCommand::Version;
            return {request_, {}};
        }
        operands_ = options_.operands();
        if (operands_.isEmpty())
            return failure(QStringLiteral("no command given"));
        // Taking the name off leaves only the command's own operands, which the count below and
        // the at(0) and at(1) further on refer to.
        const QString name = operands_.takeFirst();
        const CommandTable::CommandRow* row = CommandTable::command(name);
        if (!row)
            return failure(QStringLiteral("unknown command '%1'").arg(escapedControls(name)));
        request_.command = row->command;
        // fill() and identifiers() index the operands without checking that they exist: this exact
        // count is what allows it, so a row's number must cover every index used for its command.
        if (operands_.size() != row->operands)
            return failure(QStringLiteral("'%1' takes %2").arg(name, row->operandsWanted));
        // The values were stored before the command was known, so an option foreign to it may
        // already have changed the request. This refusal keeps such a request from being returned.
        for (const QString& option : options_.names()) {
            if (!row->options.contains(option))
                return failure(QStringLiteral("'%1' does not take --%2").arg(name, option));
        }
        // fill() returns a copy of the request, so the paths checked below are the same as those
        // in the result.
        const ParsedArguments filled = fill(*row);
        if (!filled.request)
            return filled;
        // Qt would turn such bytes into U+FFFD, and a file be made under another name.
        for (const QString* path :
             {&request_.port, &request_.metrics, &request_.file, &request_.target.text}) {
            if (UndecodedBytes::held(*path))
                return failure(QStringLiteral("%1: the name holds bytes that are not UTF-8, the "
                                              "encoding of file names here, and cannot be used "
                                              "as it is")
                                   .arg(shownPath(*path)));
        }
        return filled;
    }

private:
    // For the steps that return the parse's result themselves; those that return bool go through
    // fail() instead.
    ParsedArguments failure(const QString& message) { return {std::nullopt, message}; }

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

    // Checks one value and stores it in the request. False means that error_ holds the message,
    // which parse() then returns.
    bool setValue(const QString& option, const QString& value)
    {
        if (option == QLatin1String("port")) {
            if (value.isEmpty())
                return fail(QStringLiteral("--port needs 1, 2 or a device"));
            request_.port = value;
            return true;
        }
        if (option == QLatin1String("metrics")) {
            if (value.isEmpty())
                return fail(QStringLiteral("--metrics needs a file"));
            request_.metrics = value;
            return true;
        }
        if (option == QLatin1String("tolerance")) {
            bool whole = false;
            // An empty value, "2.5", "abc" or a number too large for an int leaves the flag false;
            // "-1" converts and is caught by the sign test. "0" is accepted.
            const int seconds = value.toInt(&whole);
            if (!whole || seconds < 0)
                return fail(
                    QStringLiteral("--tolerance takes a whole number of seconds, 0 or more"));
            request_.tolerance = seconds;
            return true;
        }
        if (option == QLatin1String("day")) {
            // A date that does not exist, such as 30 February, comes out invalid as well as text
            // of the wrong form.
            request_.day = QDate::fromString(value, CollectState::dayFormat);
            if (!request_.day.isValid())
                return fail(QStringLiteral("--day takes a date as YYYY-MM-DD"));
            return true;
        }
        if (option == QLatin1String("length")) {
            const std::optional<int> length = ReaderSettings::recordLength(value);
            // Two separate tests, text that gives no number and a number out of range, share one
            // message. The order matters: the length may be read only once it is known to be
            // there.
            if (!length || !ReaderSettings::recordLengthAllowed(*length))
                return fail(QString::fromLatin1(ReaderSettings::recordLengthRange));
            request_.parameters.recordLength = *length;
            return true;
        }
        // A pointer into the request serves all three switches; null means the option is none of
        // them and falls through to the last line.
        if (bool* switched = storageFlag(option)) {
            const std::optional<bool> flag = onOff(value);
            if (!flag)
                return fail(QStringLiteral("--%1 takes on or off").arg(option));
            *switched = *flag;
            return true;
        }
        // A valued option of the table that no branch above reads: a fault of this program,
        // told rather than taken as another option.
        return fail(QStringLiteral("--%1 is not read by this program").arg(option));
    }

    // The storage parameter an on/off option sets, or null for any other option.
    bool* storageFlag(const QString& option)
    {
        if (option == QLatin1String("time-stamp"))
            return &request_.parameters.timeStamping;
        if (option == QLatin1String("log-id1"))
            return &request_.parameters.logId1;
        if (option == QLatin1String("log-id2"))
            return &request_.parameters.logId2;
        return nullptr;
    }

    // Adds what depends on the command: its flags, its operands and the rules that tie them
    // together. parse() has already matched the options and the operand count to the row.
    ParsedArguments fill(const CommandTable::CommandRow& row)
    {
        request_.yes = options_.isSet(QStringLiteral("yes"));
        request_.probe = options_.isSet(QStringLiteral("probe"));
        request_.noClobber = options_.isSet(QStringLiteral("no-clobber"));
        switch (request_.command) {
        case RequestCommand::WriteIds:
            return identifiers();
        case RequestCommand::Logging:
        case RequestCommand::Duplicates:
        case RequestCommand::Comma: {
            const std::optional<bool> flag = onOff(operands_.at(0));
            if (!flag)
                return failure(QStringLiteral("'%1' takes %2").arg(row.name, row.operandsWanted));
            request_.on = *flag;
            break;
        }
        case RequestCommand::SetParams:
            // The length has to be given explicitly, as the request alone cannot show whether its
            // value was typed or is the default. It is asked for before --yes.
            if (!options_.isSet(QStringLiteral("length")))
                return failure(QStringLiteral("'set-params' needs --length N (4 to 30)"));
            if (!request_.yes)
                return failure(QStringLiteral(
                    "'set-params' deletes all data in the reader and turns RS232 logging, comma "
                    "delimited mode and duplicate read checking off: add --yes to go ahead"));
            break;
        case RequestCommand::Clear:
            if (!request_.yes)
                return failure(QStringLiteral(
                    "'clear' deletes all data in the reader: add --yes to go ahead"));
            break;
        case RequestCommand::Upload:
            if (operands_.at(0).isEmpty())
                return failure(QStringLiteral("'upload' needs a file (\"-\" for standard output)"));
            request_.file = operands_.at(0);
            if (request_.noClobber && request_.file == QLatin1String("-"))
                return failure(QStringLiteral(
                    "'upload -' writes to standard output: --no-clobber needs a file"));
            break;
        case RequestCommand::Collect:
        case RequestCommand::Records: {
            if (operands_.at(0).isEmpty())
                return failure(QStringLiteral("'%1' takes %2").arg(row.name, row.operandsWanted));
            request_.target = CollectAddress::parse(operands_.at(0));
            request_.clearAfter = options_.isSet(QStringLiteral("clear"));
            const std::optional<CollectAddress::Refusal>& refused = request_.target.refused;
            // Only a refusal marked as a usage error ends the parse. Any other stays in the target
            // and travels on with the request.
            if (refused && refused->usage)
                return failure(QStringLiteral("'%1': %2").arg(row.name, refused->reason));
            break;
        }
        default:
            break;
        }
        return {request_, {}};
    }

    ParsedArguments identifiers()
    {
        // The window's boxes hold five characters at most; a longer identifier would be cut.
        for (int i = 0; i < 2; ++i) {
            // Shorter and empty identifiers pass. The index is from 0, the message counts from 1.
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

    // Everything below builds up during one parse and is never reset, so a Parser serves for a
    // single call of parse().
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
