#include "receive_poll.h"

#include "link/serial_port.h"

ReceivePoll::ReceivePoll(SerialPort& comm, QObject* parent) : QObject(parent), comm_(comm)
{
    gather_.setSingleShot(true);
    gather_.setInterval(gatherMs);
    connect(&gather_, &QTimer::timeout, this, &ReceivePoll::takeWaiting);
}

void ReceivePoll::start()
{
    if (running_)
        return;
    running_ = true;
    wakeOnData_ = connect(&comm_, &SerialPort::received, this, &ReceivePoll::wake);
    // Bytes that came before we listened would otherwise wait for the next ones.
    wake();
}

void ReceivePoll::stop()
{
    running_ = false;
    disconnect(wakeOnData_);
    gather_.stop();
    comm_.setReadingAhead(true);
}

void ReceivePoll::wake()
{
    if (!running_ || reading_ || gather_.isActive())
        return;
    gather_.start();
    // Until the gather ends the bytes wait in the system: a line at its pace would otherwise
    // wake the window for every byte, which costs more than showing them.
    comm_.setReadingAhead(false);
}

void ReceivePoll::takeWaiting()
{
    if (!running_)
        return;
    // Counting the waiting bytes may pull more from the system and report them; they are
    // taken in this same read.
    reading_ = true;
    comm_.setReadingAhead(true);
    const bool waiting = comm_.inBufferCount() > 0;
    QByteArray bytes;
    if (waiting) {
        // Everything at once; the exchange's routines read one character at a time, and
        // every open sets the length again anyway.
        comm_.setInputLen(0);
        bytes = comm_.input();
        comm_.setInputLen(1);
    }
    reading_ = false;
    if (!bytes.isEmpty())
        emit arrived(bytes);
}
