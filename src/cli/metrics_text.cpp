#include "metrics_text.h"

namespace MetricsText
{

namespace
{

const QByteArray lastRun = "zr_reader_collect_last_run_timestamp_seconds";
const QByteArray lastSuccess = "zr_reader_collect_last_success_timestamp_seconds";
const QByteArray clockOffset = "zr_reader_clock_offset_seconds";

using Labels = QList<QPair<QByteArray, QByteArray>>;

// The series of one text, each family's help and type before its first sample.
class Text
{
public:
    explicit Text(const QString& port) : port_(labelValue(port)) {}

    void gauge(const QByteArray& name, const QByteArray& help, const QByteArray& value,
               const Labels& more = {})
    {
        text_ += "# HELP " + name + ' ' + help + "\n# TYPE " + name + " gauge\n" + name +
                 "{port=\"" + port_ + '"';
        for (const auto& [label, escaped] : more)
            text_ += ',' + label + "=\"" + escaped + '"';
        text_ += "} " + value + '\n';
    }

    QByteArray text() const { return text_; }

private:
    QByteArray port_;
    QByteArray text_;
};

// Seconds since the epoch, to the millisecond.
QByteArray seconds(const QDateTime& time)
{
    return QByteArray::number(double(time.toMSecsSinceEpoch()) / 1000.0, 'f', 3);
}

// The same help wherever a family appears: the node exporter refuses a family that two files
// describe differently.
void offsetSeries(Text& text, qint64 offset, const char* command)
{
    text.gauge(clockOffset,
               "The reader's clock minus the PC's, in seconds, as the command last read it.",
               QByteArray::number(offset), {{"command", command}});
}

} // namespace

QByteArray labelValue(const QString& value)
{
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
    return labelValue(QString::fromLatin1(readerBytes));
}

QByteArray collectText(const CollectFigures& figures)
{
    Text text(figures.port);
    text.gauge(lastRun, "When the last collect ended, in seconds since the epoch.",
               seconds(figures.endedAt));
    text.gauge(lastSuccess,
               "When a collect last ended with status 0, in seconds since the epoch; 0: never.",
               figures.lastSuccessAt ? seconds(*figures.lastSuccessAt) : QByteArray("0"));
    text.gauge("zr_reader_collect_exit_status", "The exit status of the last collect.",
               QByteArray::number(figures.exitStatus));
    text.gauge("zr_reader_collect_new_records",
               "The records the last collect kept as new, in the day file or the database.",
               QByteArray::number(figures.newRecords));
    if (figures.recordsHeld)
        text.gauge("zr_reader_records_held", "The records the reader held when it answered END.",
                   QByteArray::number(*figures.recordsHeld));
    if (figures.clockOffset)
        offsetSeries(text, *figures.clockOffset, "collect");
    if (figures.identification)
        text.gauge("zr_reader_info",
                   "The reader's identification line and identifiers, as the last collect read "
                   "them.",
                   "1",
                   {{"identification", labelValue(*figures.identification)},
                    {"id1", labelValue(figures.identifiers.left(5))},
                    {"id2", labelValue(figures.identifiers.mid(5))}});
    return text.text();
}

QByteArray clockCheckText(const ClockCheckFigures& figures)
{
    Text text(figures.port);
    text.gauge("zr_reader_clock_check_last_run_timestamp_seconds",
               "When the last check-clock ended, in seconds since the epoch.",
               seconds(figures.endedAt));
    text.gauge("zr_reader_clock_check_exit_status", "The exit status of the last check-clock.",
               QByteArray::number(figures.exitStatus));
    text.gauge("zr_reader_clock_tolerance_seconds",
               "How far the reader's clock may be from the PC's, in seconds, as the last "
               "check-clock allowed.",
               QByteArray::number(figures.tolerance));
    if (figures.clockOffset)
        offsetSeries(text, *figures.clockOffset, "check-clock");
    return text.text();
}

std::optional<QDateTime> lastSuccessIn(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(lastSuccess) || line.size() <= lastSuccess.size())
            continue;
        const char after = line.at(lastSuccess.size());
        if (after != '{' && after != ' ')
            continue;
        // A label's value holds no raw line feed: the sample's value is the line's last word.
        bool number = false;
        const double value = line.mid(line.lastIndexOf(' ') + 1).toDouble(&number);
        if (!number || value <= 0)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(value * 1000.0 + 0.5));
    }
    return std::nullopt;
}

} // namespace MetricsText
