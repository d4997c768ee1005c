#include "option_reader.h"

#include <QCommandLineOption>

namespace
{

// Options that take a value, and those that do not.
const QStringList valuedOptions{QStringLiteral("port"),       QStringLiteral("length"),
                                QStringLiteral("time-stamp"), QStringLiteral("log-id1"),
                                QStringLiteral("log-id2"),    QStringLiteral("tolerance")};
const QStringList flagOptions{QStringLiteral("help"),       QStringLiteral("version"),
                              QStringLiteral("yes"),        QStringLiteral("probe"),
                              QStringLiteral("no-clobber"), QStringLiteral("clear")};

QString withoutDashes(const QString& option)
{
    return option.mid(option.startsWith(QLatin1String("--")) ? 2 : 1);
}

bool isValuedOption(const QString& argument)
{
    return argument.startsWith(QLatin1String("--")) && valuedOptions.contains(argument.mid(2));
}

} // namespace

OptionReader::OptionReader(const QStringList& arguments) : arguments_(arguments)
{
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QString& name : valuedOptions)
        parser_.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    for (const QString& name : flagOptions)
        parser_.addOption(QCommandLineOption(name));
}

bool OptionReader::takesValue(const QString& name)
{
    return valuedOptions.contains(name);
}

bool OptionReader::read()
{
    error_ = misplacedValue();
    if (!error_.isEmpty())
        return false;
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
            flagOptions.contains(name.mid(2)))
            return QStringLiteral("%1 takes no value").arg(name);
    }
    const QString last = options.value(options.size() - 1);
    if (last.startsWith(QLatin1String("--")) && valuedOptions.contains(last.mid(2)) &&
        (options.size() < 2 || !isValuedOption(options.at(options.size() - 2))))
        return QStringLiteral("%1 needs a value").arg(last);
    return QString();
}
