#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// zr-reader's options read by Qt's parser ("--name value", "--name=value", "--" ends them,
// options may stand anywhere), with what is wrong told in the program's own words.
class OptionReader
{
public:
    explicit OptionReader(const QStringList& arguments);

    // False, with error() saying why, when the options cannot be read.
    bool read();
    const QString& error() const { return error_; }

    bool isSet(const QString& name) const { return parser_.isSet(name); }
    QString value(const QString& name) const { return parser_.value(name); }
    // The options given (without dashes), in the order they stand.
    QStringList names() const { return parser_.optionNames(); }
    // What is not an option: the command and its operands.
    QStringList operands() const { return parser_.positionalArguments(); }

    static bool takesValue(const QString& name);

private:
    QStringList optionArguments() const;
    QString asTyped(const QString& name) const;
    QString misplacedValue() const;

    const QStringList& arguments_;
    QCommandLineParser parser_;
    QString error_;
};
