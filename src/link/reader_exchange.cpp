#include "reader_exchange.h"

#include "open_failure.h"
#include "prompts/prompts.h"
#include "serial_port.h"

#include <QCoreApplication>
#include <QTimer>

ReaderExchange::ReaderExchange(SerialPort& comm, Prompts& prompts, QTimer& replyTimer,
                               std::function<bool(int)> isSelected, QObject* parent)
    : QObject(parent), comm_(comm), prompts_(prompts), timer1_(replyTimer),
      isSelected_(std::move(isSelected))
{
    timer1_.setTimerType(Qt::PreciseTimer);
    connect(&timer1_, &QTimer::timeout, this, [this] { ++tickcount; });
}

bool ReaderExchange::opencomm()
{
    bool ok = true;
    if (isSelected_(1))
        comm_.setCommPort(1);
    if (isSelected_(2))
        comm_.setCommPort(2);
    comm_.setSettings(QStringLiteral("9600,N,8,1"));
    comm_.setInputLen(1);
    if (!comm_.setPortOpen(true)) {
        prompts_.message(
            QStringLiteral("unable to open communications port"), Prompts::Buttons::Ok,
            Prompts::Icon::None,
            openFailureDetail(comm_.lastOpenDevice(), comm_.errorString(), comm_.lastOpenDenied()));
        ok = false;
    }
    return ok;
}

bool ReaderExchange::reader_connected()
{
    discardInput();
    clearcomm();
    send(QByteArrayLiteral("V\r"));
    replystr.clear();
    // Only whether a complete answer came counts; its text is not looked at.
    const bool ok = getinput(replystr, 100, 100);
    clearcomm();
    discardInput();
    return ok;
}

void ReaderExchange::clearcomm()
{
    while (comm_.inBufferCount() > 0)
        comm_.input();
}

void ReaderExchange::closecomm()
{
    comm_.setPortOpen(false);
}

bool ReaderExchange::getinput(QByteArray& datastr, int numchars, int timeout)
{
    timer1_.setInterval(timeout);
    datastr.clear();
    qint16 count = 0;
    for (;;) {
        // Each character gets a fresh interval: the timeout is per character.
        tickcount = 0;
        timer1_.start();
        if (!waitForCharacter(count == 0)) {
            timer1_.stop();
            return false;
        }
        const QByteArray ch = comm_.input();
        if (ch == "\r")
            break;
        datastr += ch;
        timer1_.stop();
        if (++count == numchars)
            break;
    }
    timer1_.stop();
    return true;
}

bool ReaderExchange::waitForCharacter(bool firstOfReply)
{
    // Let the window run (the clock ticks, clicks are dispatched), take a character that is
    // already here at once, and only then sleep in the event loop until something happens.
    // Within a reply that streams in, the window runs at least once a millisecond rather than
    // once per character: a pass of the event loop costs more than a character takes to handle.
    for (;;) {
        const bool streaming = !firstOfReply && comm_.inBufferCount() > 0 && eventsRun_.isValid() &&
                               eventsRun_.nsecsElapsed() < eventSliceNs;
        if (!streaming) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            eventsRun_.start();
        }
        if (comm_.inBufferCount() > 0)
            return true;
        if (tickcount >= 1)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        eventsRun_.start();
    }
}

void ReaderExchange::notconnected()
{
    prompts_.message(QStringLiteral("Reader is not Connected"));
}

void ReaderExchange::commerror()
{
    prompts_.message(QStringLiteral("Error communicating with reader\r"
                                    "Make sure reader is connected and powered"));
}

bool ReaderExchange::portSelected()
{
    if (isSelected_(1) || isSelected_(2))
        return true;
    prompts_.message(QStringLiteral("you must select a comm port"));
    return false;
}

Outcome ReaderExchange::openReader()
{
    if (!opencomm())
        return Outcome::PortUnavailable;
    if (!reader_connected()) {
        notconnected();
        closecomm();
        return Outcome::NotConnected;
    }
    return Outcome::Done;
}

Outcome ReaderExchange::startFrame()
{
    return portSelected() ? openReader() : Outcome::NoPortSelected;
}

void ReaderExchange::send(const QByteArray& bytes)
{
    comm_.output(bytes);
}

void ReaderExchange::discardInput()
{
    comm_.clearInBuffer();
}
