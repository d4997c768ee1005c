/*
 * Opens a serial device at 9600 baud, writes bytes to it and cuts what comes back into replies at
 * each CR, with pending_ carrying early bytes from one readReply to the next.
 */
#include "raw_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

RawClient::RawClient(const QString& device)
{
    fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd_ < 0)
        return;
    // Raw mode turns off the CR-to-LF translation of input, which would hide the CR that readReply
    // looks for.
    termios settings{};
    ::tcgetattr(fd_, &settings);
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B9600);
    ::tcsetattr(fd_, TCSANOW, &settings);
    ::tcflush(fd_, TCIFLUSH);
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void RawClient::send(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t written = ::write(fd_, data, size_t(left));
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

QByteArray RawClient::readReply(int timeoutMs)
{
    for (;;) {
        // With "ab\rcd" pending, this returns "ab" and keeps "cd".
        const int cr = pending_.indexOf('\r');
        if (cr >= 0) {
            QByteArray reply = pending_.left(cr);
            pending_.remove(0, cr + 1);
            return reply;
        }
        pollfd fds{fd_, POLLIN, 0};
        // Each pass waits the full timeoutMs again, so a slow but steady reply isn't cut.
        if (::poll(&fds, 1, timeoutMs) <= 0)
            return std::exchange(pending_, QByteArray());
        char buffer[4096];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0)
            return std::exchange(pending_, QByteArray());
        pending_.append(buffer, got);
    }
}
