/*
 * Builds the text shown for a device that would not open: openFailureDetail() takes its reason
 * from busyReason() for a busy device, and from the failure itself otherwise.
 */
#include "open_failure.h"

#include "system/shown_path.h"

QString busyReason(const OpenFailure& failure)
{
    // Goes before the lockFile test, since this path is in lockFile too and would pass for an
    // ordinary lock there.
    if (failure.notALockFile)
        return QStringLiteral("The device is locked by %1, which is not a lock file: remove it "
                              "if no program uses the device.")
            .arg(shownPath(failure.lockFile));
    // With both a holder and a lock file set, only the program is named.
    if (!failure.holder.isEmpty())
        return QStringLiteral("The device is in use by another program (%1).")
            .arg(escapedControls(failure.holder));
    if (!failure.lockFile.isEmpty())
        return QStringLiteral("The device is locked by %1: remove it if no program uses the "
                              "device.")
            .arg(shownPath(failure.lockFile));
    return QStringLiteral("The device is in use by another program.");
}

QString openFailureDetail(const OpenFailure& failure)
{
    const QString reason =
        failure.cause == OpenFailure::Cause::Busy ? busyReason(failure) : failure.reason;
    QString detail =
        QStringLiteral("Device: %1\rReason: %2").arg(shownPath(failure.device), reason);
    // A member of the group, or a group without a name, gets the reason alone.
    if (failure.cause == OpenFailure::Cause::Denied && !failure.inGroup && !failure.group.isEmpty())
        detail += QStringLiteral("\rThe device belongs to the group \"%1\": your user must be a "
                                 "member of that group (log out and in again after joining it).")
                      .arg(failure.group);
    return detail;
}
