// zr-reader --metrics FILE: a run's figures written once it has ended, whatever its outcome.
#include "metrics_file.h"
#include "reader_command.h"
#include "system/shown_path.h"

bool ReaderCommand::refusesMetrics(const ReaderRequest& request)
{
    if (request.metrics.isEmpty())
        return false;
    const QString refusal = MetricsFile::whyRefused(
        request.metrics,
        request.command == ReaderRequest::Command::Collect ? &request.target : nullptr);
    if (refusal.isEmpty())
        return false;
    prompts_.tell(
        QStringLiteral("Not started: --metrics %1: %2").arg(shownPath(request.metrics), refusal));
    return true;
}

int ReaderCommand::publishMetrics(const ReaderRequest& request, int status)
{
    const QDateTime endedAt = now_();
    QByteArray text;
    if (request.command == ReaderRequest::Command::Collect) {
        MetricsText::CollectFigures figures = collectFigures_;
        figures.port = request.port;
        figures.endedAt = endedAt;
        figures.exitStatus = status;
        // A failed run keeps the time of the last success, which the file it replaces holds.
        figures.lastSuccessAt =
            status == ExitStatus::done
                ? std::optional<QDateTime>(endedAt)
                : MetricsText::lastSuccessIn(MetricsFile::previous(request.metrics));
        text = MetricsText::collectText(figures);
    } else {
        MetricsText::ClockCheckFigures figures = clockFigures_;
        figures.port = request.port;
        figures.endedAt = endedAt;
        figures.exitStatus = status;
        figures.tolerance = request.tolerance;
        text = MetricsText::clockCheckText(figures);
    }
    QString reason;
    if (MetricsFile::write(request.metrics, text, &reason))
        return status;
    prompts_.tell(QStringLiteral("Cannot write the metrics to %1\r%2")
                      .arg(shownPath(request.metrics), reason));
    // The run's own failure says more; a run that succeeded tells that only the metrics failed.
    return status == ExitStatus::done ? ExitStatus::metricsFailed : status;
}
