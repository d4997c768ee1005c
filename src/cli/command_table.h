#pragma once

#include "arguments.h"

#include <QList>
#include <QString>
#include <QStringList>

// zr-reader's vocabulary, each word once: the parser, its usage errors and the help text are
// made from these rows, and a test holds the bash completion and the manual page to them.
namespace CommandTable
{

// One command: what the user types, what it asks for, and how the help tells it.
struct CommandRow {
    QString name;
    ReaderRequest::Command command;
    int operands;
    QString operandsWanted; // ends "'name' takes ..." when the operands do not fit
    QStringList options;    // the options it takes (without dashes) besides help and version
    QString synopsis;       // what the help shows after the name
    QString help;           // the help's words for it, '\n' between its lines
};

// One option, without its dashes. Those with a help line are the program's own (the help's
// "Options:"), given before the command; the others belong to the commands that take them.
struct OptionRow {
    QString name;
    bool takesValue;
    QString synopsis; // what the help shows after the name
    QString help;
};

const QList<CommandRow>& commands();
const QList<OptionRow>& options();

// The row of a command or an option by name (without dashes); nullptr when there is none.
const CommandRow* command(const QString& name);
const OptionRow* option(const QString& name);

// The help text, made from the rows.
QString usageText();

} // namespace CommandTable
