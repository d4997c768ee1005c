#include "receive_log.h"

#include "system/disk_flush.h"
#include "system/write_whole.h"

#include <QFileInfo>

bool ReceiveLog::open(const QString& path)
{
    file_.close();
    file_.setFileName(path);
    isNew_ = !QFileInfo::exists(path);
    // Binary and unbuffered: each append goes to the system untranslated, in one write.
    return file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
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
        DiskFlush::flushFolderOf(file_.fileName());
}
