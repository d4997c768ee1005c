#include "open_failure.h"

QString openFailureDetail(const OpenFailure& failure)
{
    QString reason = failure.reason;
    if (failure.cause == OpenFailure::Cause::Busy) {
        reason = failure.holder.isEmpty()
                     ? QStringLiteral("The device is in use by another program.")
                     : QStringLiteral("The device is in use by another program (%1).")
                           .arg(failure.holder);
    }
    QString detail = QStringLiteral("Device: %1\rReason: %2").arg(failure.device, reason);
    if (failure.cause == OpenFailure::Cause::Denied && !failure.inGroup && !failure.group.isEmpty())
        detail += QStringLiteral("\rThe device belongs to the group \"%1\": your user must be a "
                                 "member of that group (log out and in again after joining it).")
                      .arg(failure.group);
    return detail;
}
