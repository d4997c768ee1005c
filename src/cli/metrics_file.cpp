#include "metrics_file.h"

#include "system/durable_file.h"

#include <QFile>

namespace MetricsFile
{

bool write(const QString& path, const QByteArray& text, QString* reason)
{
    constexpr QFileDevice::Permissions readableByAll =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
        QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return DurableFile::replace(path, text, readableByAll, reason);
}

QByteArray previous(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A figures file is a few hundred bytes: a larger one is none of ours.
    return file.read(64 * 1024);
}

} // namespace MetricsFile
