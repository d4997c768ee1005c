#include "open_failure.h"

#include <QFileInfo>

QString openFailureDetail(const QString& device, const QString& reason, bool accessDenied)
{
    QString detail = QStringLiteral("Device: %1\rReason: %2").arg(device, reason);
    if (!accessDenied)
        return detail;
    const QString group = QFileInfo(device).group();
    if (!group.isEmpty())
        detail += QStringLiteral("\rThe device belongs to the group \"%1\": your user must be a "
                                 "member of that group (log out and in again after joining it).")
                      .arg(group);
    return detail;
}
