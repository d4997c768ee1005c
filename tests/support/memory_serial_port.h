#pragma once

#include "link/serial_port.h"

#include <QtGlobal>

// The serial component with the line in memory: bytes "arrive" with arrive() and are held by
// the system until the component pulls them in, as the real one does when asked how many are
// waiting and it holds none. It pulls `pullSize` bytes at a time (0: all the system holds), so a
// reply reaches the exchange in one piece or in bursts; nothing ever waits on a clock.
class MemorySerialPort : public SerialPort
{
public:
    void arrive(const QByteArray& bytes) { system_ += bytes; }
    void setPullSize(int bytes) { pullSize_ = bytes; }
    // Bytes received and not yet taken, wherever they are held.
    qsizetype waiting() const { return buffer_.size() + system_.size(); }
    QByteArray written() const { return written_; }

    void setCommPort(int port) override { commPort_ = port; }
    int commPort() const override { return commPort_; }
    bool setSettings(const QString&) override { return true; }
    void setInputLen(int count) override { inputLen_ = count; }
    bool setPortOpen(bool open) override
    {
        if (open && open_)
            return false;
        open_ = open;
        return true;
    }
    bool portOpen() const override { return open_; }
    void output(const QByteArray& bytes) override { written_ += bytes; }
    int inBufferCount() override
    {
        if (open_ && buffer_.isEmpty() && !system_.isEmpty()) {
            const qsizetype pulled =
                pullSize_ > 0 ? qMin<qsizetype>(pullSize_, system_.size()) : system_.size();
            buffer_ += system_.left(pulled);
            system_.remove(0, pulled);
            emit received();
        }
        return open_ ? static_cast<int>(buffer_.size()) : 0;
    }
    void clearInBuffer() override
    {
        buffer_.clear();
        system_.clear();
    }
    QByteArray input() override { return take(inputLen_); }
    QByteArray takeAll() override { return take(0); }
    QString errorString() const override { return {}; }
    OpenFailure lastOpenFailure() const override
    {
        OpenFailure failure;
        failure.device = deviceFor(commPort_);
        return failure;
    }
    QString deviceFor(int) const override { return QStringLiteral("memory"); }
    void setDeviceFor(int, const QString&) override {}

private:
    QByteArray take(int most)
    {
        const int count = inBufferCount();
        const QByteArray taken = buffer_.left(most > 0 ? qMin(most, count) : count);
        buffer_.remove(0, taken.size());
        return taken;
    }

    QByteArray buffer_;
    QByteArray system_;
    QByteArray written_;
    int pullSize_ = 0;
    int inputLen_ = 0;
    int commPort_ = 1;
    bool open_ = false;
};
