#pragma once

#include <QByteArrayView>
#include <QIODevice>

// Hands every byte to the device. The system may take part of them (a disk filling up);
// writing the rest then fails, and the device keeps the system's reason. False when a byte
// did not go.
inline bool writeWhole(QIODevice& device, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}
