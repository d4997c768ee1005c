/*
 * Builds the text of a collect or a clock check, and finds the last success in a text built
 * earlier. Each builder creates a Text for one port, adds its samples and joins them at the end.
 * Values of further labels must be escaped before they are added, while the port is escaped on
 * construction. Reading a text back relies on the line shape that gauge() writes: name, labels, a
 * space, the value and a line feed.
 */
#include "metrics_text.h"

#include <QByteArrayList>
#include <algorithm>

namespace MetricsText
{

namespace
{

// A family of series: its name and help, written once before its samples.
struct Family {
    // Text tells families apart by address, so a copy of a Family would start a second group under
    // the same name.
    const char* name;
    const char* help;
};

// Every family a run's text holds, each named and described here alone: a family's help is
// the same in every file, as the node exporter wants of a family that two files describe.
const Family collectLastRun{"zr_reader_collect_last_run_timestamp_seconds",
                            "When the last collect ended, in seconds since the epoch."};
// The 0 for "never" is read back by lastSuccessIn() as no success at all.
const Family collectLastSuccess{
    "zr_reader_collect_last_success_timestamp_seconds",
    "When a collect last ended with status 0, in seconds since the epoch; 0: never."};
const Family collectExitStatus{"zr_reader_collect_exit_status",
                               "The exit status of the last collect."};
const Family collectNewRecords{
    "zr_reader_collect_new_records",
    "The records the last collect kept as new, in the day file or the database."};
const Family recordsHeld{"zr_reader_records_held",
                         "The records the reader held when it answered END."};
// Both commands write this family; the "command" label keeps their samples for one port distinct.
const Family clockOffset{"zr_reader_clock_offset_seconds",
                         "The reader's clock minus the PC's, in seconds, as the command last "
                         "read it."};
const Family readerInfo{"zr_reader_info", "The reader's identification line and identifiers, "
                                          "as the last collect read them."};
const Family clockCheckLastRun{"zr_reader_clock_check_last_run_timestamp_seconds",
                               "When the last check-clock ended, in seconds since the epoch."};
const Family clockCheckExitStatus{"zr_reader_clock_check_exit_status",
                                  "The exit status of the last check-clock."};
const Family clockTolerance{"zr_reader_clock_tolerance_seconds",
                            "How far the reader's clock may be from the PC's, in seconds, as the "
                            "last check-clock allowed."};

using Labels = QList<QPair<QByteArray, QByteArray>>;

// The series of one text, grouped by family: each family's help and type once, then its
// samples, however the samples were added.
class Text
{
public:
    explicit Text(const QString& port) : port_(labelValue(port)) {}

    // Label values in `more` are copied as they are. Port "1", command "collect" and value -3 give
    // zr_reader_clock_offset_seconds{port="1",command="collect"} -3.
    void gauge(const Family& family, const QByteArray& value, const Labels& more = {})
    {
        QByteArray sample = QByteArray(family.name) + "{port=\"" + port_ + '"';
        for (const auto& [label, escaped] : more)
            sample += ',' + label + "=\"" + escaped + '"';
        sample += "} " + value + '\n';
        // A family seen before gets the sample added to its group, so its HELP and TYPE lines are
        // not repeated.
        auto written =
            std::find_if(families_.begin(), families_.end(),
                         [&family](const auto& known) { return known.first == &family; });
        if (written == families_.end())
            families_.append({&family, {sample}});
        else
            written->second.append(sample);
    }

    QByteArray text() const
    {
        // Families come out in the order of their first sample, and one that never got a sample
        // leaves no header.
        QByteArray text;
        for (const auto& [family, samples] : families_) {
            text += QByteArray("# HELP ") + family->name + ' ' + family->help + "\n# TYPE " +
                    family->name + " gauge\n";
            for (const QByteArray& sample : samples)
                text += sample;
        }
        return text;
    }

private:
    QByteArray port_;
    QList<QPair<const Family*, QByteArrayList>> families_;
};

// Seconds since the epoch, to the millisecond.
QByteArray seconds(const QDateTime& time)
{
    // Fixed notation with three decimals is needed because the default of six significant digits
    // would lose most of the time. 1700000000250 ms becomes "1700000000.250".
    return QByteArray::number(double(time.toMSecsSinceEpoch()) / 1000.0, 'f', 3);
}

} // namespace

QByteArray labelValue(const QString& value)
{
    // Going byte by byte cannot split a character: in UTF-8 the bytes of a multi-byte character
    // are never ASCII, and the three escaped ones are.
    QByteArray escaped;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray labelValue(const QByteArray& readerBytes)
{
    // Byte 0xE9 becomes "é" and is then written as the two bytes C3 A9, so the text stays valid
    // UTF-8 whatever the reader sent.
    return labelValue(QString::fromLatin1(readerBytes));
}

QByteArray collectText(const CollectFigures& figures)
{
    Text text(figures.port);
    text.gauge(collectLastRun, seconds(figures.endedAt));
    text.gauge(collectLastSuccess,
               figures.lastSuccessAt ? seconds(*figures.lastSuccessAt) : QByteArray("0"));
    text.gauge(collectExitStatus, QByteArray::number(figures.exitStatus));
    text.gauge(collectNewRecords, QByteArray::number(figures.newRecords));
    // An unknown count drops the series, so a written 0 means that the reader did report 0.
    if (figures.recordsHeld)
        text.gauge(recordsHeld, QByteArray::number(*figures.recordsHeld));
    if (figures.clockOffset)
        text.gauge(clockOffset, QByteArray::number(*figures.clockOffset), {{"command", "collect"}});
    // The value is a constant 1, as the information is in the labels. Identifiers "ABCDE12345"
    // split into id1 "ABCDE" and id2 "12345"; with five characters or fewer, id2 is empty.
    if (figures.identification)
        text.gauge(readerInfo, "1",
                   {{"identification", labelValue(*figures.identification)},
                    {"id1", labelValue(figures.identifiers.left(5))},
                    {"id2", labelValue(figures.identifiers.mid(5))}});
    return text.text();
}

QByteArray clockCheckText(const ClockCheckFigures& figures)
{
    Text text(figures.port);
    text.gauge(clockCheckLastRun, seconds(figures.endedAt));
    text.gauge(clockCheckExitStatus, QByteArray::number(figures.exitStatus));
    text.gauge(clockTolerance, QByteArray::number(figures.tolerance));
    if (figures.clockOffset)
        text.gauge(clockOffset, QByteArray::number(*figures.clockOffset),
                   {{"command", "check-clock"}});
    return text.text();
}

std::optional<QDateTime> lastSuccessIn(const QByteArray& text)
{
    const QByteArray lastSuccess = collectLastSuccess.name;
    for (const QByteArray& line : text.split('\n')) {
        // HELP and TYPE lines start with "#" and so fail here. The size test makes sure there is a
        // character after the name for at() to read.
        if (!line.startsWith(lastSuccess) || line.size() <= lastSuccess.size())
            continue;
        // The name must end here, or a family whose longer name starts the same way would match.
        const char after = line.at(lastSuccess.size());
        if (after != '{' && after != ' ')
            continue;
        // A label's value holds no raw line feed: the sample's value is the line's last word.
        bool number = false;
        const double value = line.mid(line.lastIndexOf(' ') + 1).toDouble(&number);
        // The first sample found decides: if it is 0 or not a number, later lines are not
        // searched.
        if (!number || value <= 0)
            return std::nullopt;
        // Adding a half rounds to the nearest millisecond; a product that falls just under a whole
        // number would otherwise be cut to the one before.
        return QDateTime::fromMSecsSinceEpoch(qint64(value * 1000.0 + 0.5));
    }
    return std::nullopt;
}

} // namespace MetricsText
