/*
 * Both answers come from the path by system calls on its rights and owner; where the platform is
 * not Unix, access counts as allowed and membership stays false.
 */
#include "device_access.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DeviceAccess
{

bool accessAllowed(const QString& device)
{
#ifdef Q_OS_UNIX
    // Only EACCES counts as a refusal: a missing device (ENOENT) still gives true.
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0 || errno != EACCES;
#else
    Q_UNUSED(device);
    return true;
#endif
}

Ownership ownership(const QString& device)
{
    Ownership owner;
    owner.group = QFileInfo(device).group();
#ifdef Q_OS_UNIX
    struct stat status {
    };
    if (::stat(QFile::encodeName(device).constData(), &status) != 0)
        return owner;
    // The system lets root past every access right: no group would change anything.
    if (::geteuid() == 0 || ::getegid() == status.st_gid) {
        owner.member = true;
        return owner;
    }
    // With size 0 the call only counts the groups; unless the second call fills that same number,
    // member stays false.
    const int count = ::getgroups(0, nullptr);
    QList<gid_t> groups(qMax(count, 0));
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        owner.member = groups.contains(status.st_gid);
#endif
    return owner;
}

} // namespace DeviceAccess
