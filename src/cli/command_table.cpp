/*
 * Holds the commands and options of the command line as two tables and builds the help text from
 * them. The argument parser looks a command up by name and checks the operands and options against
 * its row, while usageText() walks the same rows, so a new row shows in the help by itself.
 * Options without a help text of their own appear just in the synopses of the commands that take
 * them. Both tables are built on first use and last until the program ends, which keeps the
 * references and pointers handed out valid.
 */
#include "command_table.h"

namespace CommandTable
{

namespace
{

using Request = ReaderRequest::Command;

// The help's two columns: where a command's words and an option's words start.
constexpr int commandColumn = 33;
// The widest option entry, "  --port 1|2|DEVICE", is 19 characters long, so it fits with two
// spaces to spare.
constexpr int optionColumn = 21;

// These words finish the parser's sentence "'NAME' takes ...", so they must read as its object:
// "'identify' takes no arguments". The rows copy these strings when first built, so commands() and
// options() must not be called from another file's static initialiser, which may run before the
// strings exist.
const QString noOperandsWanted = QStringLiteral("no arguments");
const QString onOrOffWanted = QStringLiteral("one of: on off");
const QString targetWanted =
    QStringLiteral("one target: a folder, sqlite:PATH or a PostgreSQL URI");
// Every command talks to one port but "ports", which lists them all.
const QString portOption = QStringLiteral("port");
// collect and check-clock write their figures for the node exporter's text-file collector.
const QString metricsOption = QStringLiteral("metrics");

// "  name synopsis   help", the help's further lines under its first; a name too long for
// the column puts the help on the line below.
QString helpEntry(const QString& name, const QString& synopsis, const QString& help, int column)
{
    // Spaces up to the help's column, put before each help line that does not share a line with
    // the name.
    const QString indent(column, QLatin1Char(' '));
    QString entry = QStringLiteral("  ") + name;
    if (!synopsis.isEmpty())
        entry += QLatin1Char(' ') + synopsis;
    // Strictly shorter, so that at least one space parts the words from the help. With column 33,
    // the entry for "upload" is 28 characters and is padded, while "records" comes to 35 and puts
    // its help on the next line.
    if (entry.size() < column)
        entry = entry.leftJustified(column);
    else
        entry += QLatin1Char('\n') + indent;
    // Works on a copy, since replace() changes the string it is called on. Each line break in the
    // help gains the indent, so the tables write plain breaks and need not know the column.
    entry += QString(help).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
    return entry + QLatin1Char('\n');
}

} // namespace

// Each row gives the name, the request's command, the number of operands, the words for them, the
// options allowed, the synopsis and the help. The number and the words must agree, as the parser
// counts by the one and explains with the other. The order of the rows is the order in the help.
const QList<CommandRow>& commands()
{
    // A new command needs its own value in ReaderRequest::Command, and a case in the parser's
    // fill() if it has operands to store or conditions to check. Without a case it falls to the
    // default there, and its operands are counted but not kept.
    static const QList<CommandRow> rows{
        {QStringLiteral("identify"),
         Request::Identify,
         0,
         noOperandsWanted,
         {portOption},
         {},
         QStringLiteral("print the reader's identification line")},
        {QStringLiteral("read-ids"),
         Request::ReadIds,
         0,
         noOperandsWanted,
         {portOption},
         {},
         QStringLiteral("print ID 1 and ID 2, one a line")},
        {QStringLiteral("write-ids"),
         Request::WriteIds,
         2,
         QStringLiteral("two identifiers: ID1 ID2"),
         {portOption},
         QStringLiteral("ID1 ID2"),
         QStringLiteral("write both (padded to five), read them back")},
        {QStringLiteral("read-clock"),
         Request::ReadClock,
         0,
         noOperandsWanted,
         {portOption},
         {},
         QStringLiteral("print the reader's date and time (2026-12-16T18:49:55)")},
        {QStringLiteral("check-clock"),
         Request::CheckClock,
         0,
         noOperandsWanted,
         {portOption, QStringLiteral("tolerance"), metricsOption},
         QStringLiteral("[--tolerance S] [--metrics FILE]"),
         QStringLiteral("print the reader's time and its offset from the PC's\n"
                        "in seconds; status 1 when more than S (default 2) off;\n"
                        "--metrics: write the figures to FILE for Prometheus")},
        {QStringLiteral("set-clock"),
         Request::SetClock,
         0,
         noOperandsWanted,
         {portOption},
         {},
         QStringLiteral("set the reader's clock from the PC's")},
        {QStringLiteral("logging"),
         Request::Logging,
         1,
         onOrOffWanted,
         {portOption},
         QStringLiteral("on|off"),
         QStringLiteral("RS232 logging")},
        {QStringLiteral("duplicates"),
         Request::Duplicates,
         1,
         onOrOffWanted,
         {portOption},
         QStringLiteral("on|off"),
         QStringLiteral("duplicate read checking")},
        {QStringLiteral("comma"),
         Request::Comma,
         1,
         onOrOffWanted,
         {portOption},
         QStringLiteral("on|off"),
         QStringLiteral("comma delimited mode")},
        {QStringLiteral("set-params"),
         Request::SetParams,
         0,
         noOperandsWanted,
         {portOption, QStringLiteral("length"), QStringLiteral("time-stamp"),
          QStringLiteral("log-id1"), QStringLiteral("log-id2"), QStringLiteral("yes")},
         QStringLiteral("--length N [--time-stamp on|off] [--log-id1 on|off] [--log-id2 on|off] "
                        "--yes"),
         QStringLiteral("set the storage parameters (erases the reader's data)")},
        {QStringLiteral("clear"),
         Request::Clear,
         0,
         noOperandsWanted,
         {portOption, QStringLiteral("yes")},
         QStringLiteral("--yes"),
         QStringLiteral("erase the reader's data")},
        {QStringLiteral("upload"),
         Request::Upload,
         1,
         QStringLiteral("one file (\"-\" for standard output)"),
         {portOption, QStringLiteral("no-clobber")},
         QStringLiteral("FILE [--no-clobber]"),
         QStringLiteral("copy the reader's records into FILE (\"-\": standard output);\n"
                        "--no-clobber: never replace a file that holds something")},
        {QStringLiteral("collect"),
         Request::Collect,
         1,
         targetWanted,
         {portOption, QStringLiteral("clear"), metricsOption},
         QStringLiteral("TARGET [--clear] [--metrics FILE]"),
         QStringLiteral("keep the records no earlier collect into TARGET took:\n"
                        "a folder (appended to DIR/YYYY-MM-DD.txt), sqlite:PATH\n"
                        "or postgresql://USER@HOST/DB; print the new count, the\n"
                        "reader's count and the file or database; --clear: then\n"
                        "clear the reader in the same session; --metrics: then\n"
                        "read its clock and write the figures to FILE for\n"
                        "Prometheus")},
        {QStringLiteral("records"),
         Request::Records,
         1,
         targetWanted,
         {QStringLiteral("day")},
         QStringLiteral("TARGET [--day YYYY-MM-DD]"),
         QStringLiteral("print the records taken into TARGET, in the order taken,\n"
                        "as the day files' lines (that day's alone)")},
        {QStringLiteral("ports"),
         Request::Ports,
         0,
         noOperandsWanted,
         {QStringLiteral("probe")},
         QStringLiteral("[--probe]"),
         QStringLiteral("list the serial ports; --probe: ask each free one for a\n"
                        "reader (status 1 when none answers)")},
    };
    return rows;
}

// Each row gives the name without dashes, whether a value follows, the synopsis and the help. An
// option marked true also needs a branch in the parser's setValue(), or using it ends with "is not
// read by this program".
const QList<OptionRow>& options()
{
    // "help" and "version" stand in no command's row: the parser answers them before it compares
    // the options with the row, so they go with any command.
    static const QList<OptionRow> rows{
        {portOption, true, QStringLiteral("1|2|DEVICE"),
         QStringLiteral("the first or second serial port the system lists, or a device\n"
                        "(default: 1)")},
        {QStringLiteral("help"), false, {}, QStringLiteral("show this text and end")},
        {QStringLiteral("version"), false, {}, QStringLiteral("show the version and end")},
        {QStringLiteral("length"), true, {}, {}},
        {QStringLiteral("time-stamp"), true, {}, {}},
        {QStringLiteral("log-id1"), true, {}, {}},
        {QStringLiteral("log-id2"), true, {}, {}},
        {QStringLiteral("tolerance"), true, {}, {}},
        {metricsOption, true, {}, {}},
        {QStringLiteral("yes"), false, {}, {}},
        {QStringLiteral("probe"), false, {}, {}},
        {QStringLiteral("no-clobber"), false, {}, {}},
        {QStringLiteral("clear"), false, {}, {}},
        {QStringLiteral("day"), true, {}, {}},
    };
    return rows;
}

// Matches the whole name, case included, so "Upload" or "up" finds nothing and gives null, which
// the caller must test. The pointer leads into the static table: it stays valid, and the caller
// must not delete it.
const CommandRow* command(const QString& name)
{
    for (const CommandRow& row : commands()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

// Takes the name without its dashes, "port" and not "--port"; null means there is no such option.
const OptionRow* option(const QString& name)
{
    for (const OptionRow& row : options()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

// Builds the text anew at each call from the fixed opening, the two tables and the fixed list of
// exit statuses.
QString usageText()
{
    QString text = QStringLiteral("Usage: zr-reader [--port 1|2|DEVICE] COMMAND [ARGUMENTS]\n"
                                  "Runs one operation on the reader at the serial port and ends.\n"
                                  "\n"
                                  "Commands:\n");
    // No command is skipped here, not even one with an empty synopsis; helpEntry() then leaves out
    // the space after the name.
    for (const CommandRow& row : commands())
        text += helpEntry(row.name, row.synopsis, row.help, commandColumn);
    text += QStringLiteral("\nOptions:\n");
    // An empty help text is the sign to skip a row: of the 14 options, "port", "help" and
    // "version" are listed. Giving another option a help text is enough to list it too.
    for (const OptionRow& row : options()) {
        if (!row.help.isEmpty())
            text +=
                helpEntry(QStringLiteral("--") + row.name, row.synopsis, row.help, optionColumn);
    }
    // The statuses are written out by hand and not taken from the code that returns them, so a
    // change to an exit status has to be made here as well. The line breaks are placed by hand
    // too, as nothing here wraps the text.
    return text + QStringLiteral(
                      "\n"
                      "Exit status: 0 done; 1 the reader did not answer or answered wrongly, its "
                      "clock is off\n"
                      "(check-clock) or no port has a reader (ports --probe); 2 wrong usage; 3 "
                      "the port cannot\n"
                      "be opened; 4 the upload file cannot be written, or holds something "
                      "(--no-clobber), or the\n"
                      "collect's folder, state or database cannot be made, reached, read or "
                      "written, or\n"
                      "records cannot read them; 5 done, but the --metrics file cannot be written; "
                      "130 stopped by\n"
                      "an interrupt.\n");
}

} // namespace CommandTable
