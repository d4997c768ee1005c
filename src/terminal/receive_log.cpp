#include "receive_log.h"

#include "system/write_whole.h"

bool ReceiveLog::open(const QString& path)
{
    file_.close();
    file_.setFileName(path);
    // Binary and unbuffered: each append goes to the system untranslated, in one write.
    return file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool ReceiveLog::append(QByteArrayView bytes)
{
    return writeWhole(file_, bytes);
}

void ReceiveLog::close()
{
    file_.close();
}
