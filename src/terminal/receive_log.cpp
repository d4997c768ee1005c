#include "receive_log.h"

bool ReceiveLog::open(const QString& path)
{
    file_.close();
    file_.setFileName(path);
    // Binary and unbuffered: each append goes to the system untranslated, in one write.
    return file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool ReceiveLog::append(QByteArrayView bytes)
{
    // The system may take part of a batch (a disk filling up); writing the rest then fails
    // with its reason.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = file_.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

void ReceiveLog::close()
{
    file_.close();
}
