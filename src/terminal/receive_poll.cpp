#include "receive_poll.h"

#include "link/serial_port.h"

ReceivePoll::ReceivePoll(SerialPort& comm, QObject* parent) : QObject(parent), comm_(comm)
{
    gather_.setSingleShot(true);
    connect(&gather_, &QTimer::timeout, this, &ReceivePoll::takeWaiting);
}

void ReceivePoll::start()
{
    if (running_)
        return;
    running_ = true;
    trickling_ = false;
    wakeOnData_ = connect(&comm_, &SerialPort::received, this, &ReceivePoll::wake);
    // Bytes that came before we listened would otherwise wait for the next ones.
    wake();
}

void ReceivePoll::stop()
{
    // A poll that never started has no say over the port: it may be an operation's.
    if (!running_)
        return;
    running_ = false;
    disconnect(wakeOnData_);
    gather_.stop();
    comm_.setReadingAhead(true);
}

void ReceivePoll::wake()
{
    if (!running_ || reading_ || gather_.isActive())
        return;
    // Counting may pull more from the system and report it: that is taken in the same gather.
    reading_ = true;
    const bool trickle = trickling_ && lastTaken_.isValid() &&
                         lastTaken_.elapsed() < trickleGapMs &&
                         comm_.inBufferCount() <= trickleBytes;
    reading_ = false;
    gather_.start(trickle ? gatherMs : floodGatherMs);
    // The bytes of a reader at the line's pace wait in the system until the gather ends: they
    // would otherwise wake the window one by one, which costs more than showing them.
    if (trickle)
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
    const QByteArray bytes = comm_.takeAll();
    reading_ = false;
    if (bytes.isEmpty())
        return;
    trickling_ = bytes.size() <= trickleBytes;
    lastTaken_.start();
    emit arrived(bytes);
}
