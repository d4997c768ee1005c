/*
 * Registers the command table's options with Qt's parser and words what is wrong with the
 * arguments. read() looks for misplaced values first and runs the parser only when there are none,
 * so the parsed options and operands mean something only after it has returned true. The argument
 * list is held by reference and must still exist when read() is called.
 */
#include "option_reader.h"

#include "command_table.h"

#include <QCommandLineOption>

namespace
{

bool isValued(const QString& name)
{
    const CommandTable::OptionRow* row = CommandTable::option(name);
    return row && row->takesValue;
}

// Not the opposite of isValued(): an unknown name is neither, which leaves it to the parser to
// report.
bool isFlag(const QString& name)
{
    const CommandTable::OptionRow* row = CommandTable::option(name);
    return row && !row->takesValue;
}

QString withoutDashes(const QString& option)
{
    return option.mid(option.startsWith(QLatin1String("--")) ? 2 : 1);
}

bool isValuedOption(const QString& argument)
{
    return argument.startsWith(QLatin1String("--")) && isValued(argument.mid(2));
}

} // namespace

OptionReader::OptionReader(const QStringList& arguments) : arguments_(arguments)
{
    // Makes -help mean --help rather than the four short options h, e, l and p.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const CommandTable::OptionRow& row : CommandTable::options()) {
        // For Qt, an option with a value name takes a value and one without is a flag.
        parser_.addOption(row.takesValue
                              ? QCommandLineOption(row.name, QString(), QStringLiteral("value"))
                              : QCommandLineOption(row.name));
    }
}

bool OptionReader::takesValue(const QString& name)
{
    return isValued(name);
}

bool OptionReader::read()
{
    error_ = misplacedValue();
    if (!error_.isEmpty())
        return false;
    // The parser skips the first entry as the program's name; without it the first argument would
    // be lost.
    if (parser_.parse(QStringList{QStringLiteral("zr-reader")} + arguments_))
        return true;
    const QStringList unknown = parser_.unknownOptionNames();
    error_ = unknown.isEmpty() ? parser_.errorText()
                               : QStringLiteral("unknown option %1").arg(asTyped(unknown.first()));
    return false;
}

// The options before "--", as typed.
QStringList OptionReader::optionArguments() const
{
    const int end = arguments_.indexOf(QStringLiteral("--"));
    return end < 0 ? arguments_ : arguments_.mid(0, end);
}

// An option as the user typed it ("-x", "--fast"), found by the name the parser gives.
QString OptionReader::asTyped(const QString& name) const
{
    for (const QString& argument : optionArguments()) {
        // "--metrics=run.prom" is cut to "--metrics", so the message does not repeat the value.
        const QString typed = argument.section(QLatin1Char('='), 0, 0);
        if (typed.startsWith(QLatin1Char('-')) && withoutDashes(typed) == name)
            return typed;
    }
    return QStringLiteral("--") + name;
}

// A value given to an option that takes none, or a valued option written last with nothing
// after it to be its value: said in our own words. Empty when there is none.
QString OptionReader::misplacedValue() const
{
    const QStringList options = optionArguments();
    for (const QString& argument : options) {
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        if (argument.contains(QLatin1Char('=')) && name.startsWith(QLatin1String("--")) &&
            isFlag(name.mid(2)))
            return QStringLiteral("%1 takes no value").arg(name);
    }
    // With no arguments the index is -1, for which value() gives an empty string.
    const QString last = options.value(options.size() - 1);
    // The last word may itself be a value: in "--metrics --metrics" the second belongs to the
    // first, so nothing is reported here.
    if (last.startsWith(QLatin1String("--")) && isValued(last.mid(2)) &&
        (options.size() < 2 || !isValuedOption(options.at(options.size() - 2))))
        return QStringLiteral("%1 needs a value").arg(last);
    return QString();
}
