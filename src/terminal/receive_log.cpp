#include "receive_log.h"

#include "system/disk_flush.h"
#include "system/untrusted_file.h"
#include "system/write_whole.h"

#include <QFileInfo>

bool ReceiveLog::open(const QString& path)
{
    file_.close();
    path_ = path;
    problem_.clear();
    isNew_ = !QFileInfo::exists(path);
    // Binary and unbuffered: each append goes to the system untranslated, in one write. The
    // name is the user's choice, a link followed; a pipe or a device there is refused, never
    // waited on or written to.
    return UntrustedFile::open(file_, path,
                               QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                               UntrustedFile::Links::Followed, &problem_);
}

QString ReceiveLog::errorString() const
{
    return problem_.isEmpty() ? file_.errorString() : problem_;
}

bool ReceiveLog::append(QByteArrayView bytes)
{
    return writeWhole(file_, bytes);
}

void ReceiveLog::close()
{
    // What the log holds is on the disk once it stops, as a file the user will go and read.
    if (!file_.isOpen())
        return;
    DiskFlush::flushFile(file_);
    file_.close();
    if (isNew_)
        DiskFlush::flushFolderOf(path_);
}
