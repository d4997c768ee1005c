#pragma once

// A minimal blocking client on raw termios: the baseline the utility's exchange is measured
// against. It does what the reader's line allows and nothing more.
#include <QByteArray>
#include <QString>

class RawClient
{
public:
    explicit RawClient(const QString& device);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void send(const QByteArray& bytes);
    // Blocks until CR (not kept) or until the line is silent for timeoutMs.
    QByteArray readReply(int timeoutMs = 250);

private:
    int fd_ = -1;
    QByteArray pending_;
};
