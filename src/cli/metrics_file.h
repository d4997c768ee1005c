#pragma once

#include <QByteArray>
#include <QString>

// The file a run's figures go to, for the node exporter's text-file collector to read: replaced
// whole (a temporary file beside it, then a rename), so the collector never reads half of it.
namespace MetricsFile
{

// Readable by everyone (0644) whatever the umask: the exporter runs as a user of its own.
bool write(const QString& path, const QByteArray& text, QString* reason);

// What the file held before this run, or nothing when there is no such file.
QByteArray previous(const QString& path);

} // namespace MetricsFile
