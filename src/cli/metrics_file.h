#pragma once

#include "collect/collect_address.h"

#include <QByteArray>
#include <QString>

// The file a run's figures go to, for the node exporter's text-file collector to read: replaced
// whole (a temporary file of its own beside it, then a rename), so the collector never reads
// half of it.
namespace MetricsFile
{

// Why the figures may not go to `path`, empty when they may: something other than a regular
// file stands there (a device, a named pipe, a folder, or a link to one), or it is one of the
// files of the collect into `target` (a folder's day files, state and lock; a SQLite database
// and the files it keeps beside it), which the figures would replace. Asked before the run,
// since they are written whatever its outcome. `target` is null for a check-clock.
QString whyRefused(const QString& path, const CollectAddress::Address* target);

// Readable by everyone (0644) whatever the umask: the exporter runs as a user of its own.
bool write(const QString& path, const QByteArray& text, QString* reason);

// What the file held before this run, or nothing when there is no such file.
QByteArray previous(const QString& path);

} // namespace MetricsFile
