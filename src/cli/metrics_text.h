#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// A run's figures in the Prometheus text format, as the node exporter's text-file collector
// reads them: every series a gauge with its help, labelled with the port as the user gave it.
namespace MetricsText
{

// A collect, whatever its outcome: what is not known (the reader never answered, the records
// never ended) is left out rather than guessed.
struct CollectFigures {
    QString port;
    QDateTime endedAt;
    // When a collect into the same metrics file last ended with status 0; none yet: nothing.
    std::optional<QDateTime> lastSuccessAt;
    int exitStatus = 0;
    qint64 newRecords = 0;
    std::optional<qint64> recordsHeld;        // at "END"
    std::optional<qint64> clockOffset;        // the reader's clock minus the PC's, in seconds
    std::optional<QByteArray> identification; // the reader's answer to "V", as it came
    QByteArray identifiers;                   // its answer to "w", ten characters
};

// A check-clock, whatever its outcome.
struct ClockCheckFigures {
    QString port;
    QDateTime endedAt;
    int exitStatus = 0;
    std::optional<qint64> clockOffset;
    int tolerance = 0; // the seconds its --tolerance allows, which alerts follow
};

QByteArray collectText(const CollectFigures& figures);
QByteArray clockCheckText(const ClockCheckFigures& figures);

// A label's value as the format takes it: UTF-8, with backslash, double quote and line feed
// escaped.
QByteArray labelValue(const QString& value);
// The reader's bytes are Latin-1: each one becomes its character, never copied as it is.
QByteArray labelValue(const QByteArray& readerBytes);

// The last success noted in an earlier collect's text, so that a failed run keeps it; nothing
// when the text notes none.
std::optional<QDateTime> lastSuccessIn(const QByteArray& text);

} // namespace MetricsText
