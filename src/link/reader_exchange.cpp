#include "reader_exchange.h"

#include "open_failure.h"
#include "prompts/prompts.h"
#include "serial_port.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

ReaderExchange::ReaderExchange(SerialPort& comm, Prompts& prompts, QTimer& replyTimer,
                               std::function<bool(int)> isSelected, QObject* parent)
    : QObject(parent), comm_(comm), prompts_(prompts), timer1_(replyTimer),
      isSelected_(std::move(isSelected))
{
    timer1_.setTimerType(Qt::PreciseTimer);
    connect(&timer1_, &QTimer::timeout, this, [this] { ++tickcount_; });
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
        prompts_.message(QStringLiteral("unable to open communications port"), Prompts::Buttons::Ok,
                         Prompts::Icon::None, openFailureDetail(comm_.lastOpenFailure()));
        ok = false;
    }
    return ok;
}

bool ReaderExchange::reader_connected()
{
    // A conversation starts here: what the line showed before says nothing about this reader.
    lineEnds_.restart();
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
    while (byteWaiting()) {
        if (const std::optional<char> byte = takeByte()) {
            // What is dropped still tells how lines end.
            if (lineEnds_.classify(*byte) != LineEnds::Lf::LineEnd)
                ++dropped_;
            lineEnds_.took(*byte);
        }
    }
}

void ReaderExchange::closecomm()
{
    heldBack_.clear();
    comm_.setPortOpen(false);
}

bool ReaderExchange::getinput(QByteArray& datastr, int numchars, int timeout)
{
    timer1_.setInterval(timeout);
    datastr.clear();
    qint16 count = 0;
    bool unsureLf = false; // datastr begins with an LF that may end the line before
    for (;;) {
        // Each character gets a fresh interval: the timeout is per character.
        tickcount_ = 0;
        timer1_.start();
        if (!waitForCharacter(count == 0)) {
            timer1_.stop();
            return false;
        }
        const std::optional<char> ch = takeByte();
        if (!ch)
            continue;
        const LineEnds::Lf lf =
            count == 0 && !unsureLf ? lineEnds_.classify(*ch) : LineEnds::Lf::Character;
        lineEnds_.took(*ch);
        if (lf == LineEnds::Lf::LineEnd)
            continue;
        if (*ch == '\r') {
            if (unsureLf && lfFollows())
                datastr.remove(0, 1);
            break;
        }
        datastr += *ch;
        timer1_.stop();
        // The unsure LF is no character of the limit: a reply of the full limit stays whole.
        if (lf == LineEnds::Lf::Unsure) {
            unsureLf = true;
            continue;
        }
        if (++count == numchars)
            break;
    }
    timer1_.stop();
    return true;
}

bool ReaderExchange::lfFollows()
{
    tickcount_ = 0;
    timer1_.start();
    const bool lf = waitForCharacter(true) && [this] {
        const std::optional<char> next = takeByte();
        if (next == '\n') {
            lineEnds_.took(*next);
            return true;
        }
        if (next)
            heldBack_.prepend(*next);
        return false;
    }();
    timer1_.stop();
    lineEnds_.settle(lf);
    return lf;
}

void ReaderExchange::letAnswersArrive(int commands, const std::function<bool()>& stop)
{
    timer1_.setInterval(answerIntervalMs);
    const QDeadlineTimer endless(answerLimitMs);
    int bytes = 0;
    for (int crs = 0; crs < commands && bytes < answerLimitBytes && !endless.hasExpired();) {
        tickcount_ = 0;
        timer1_.start();
        if (!waitForCharacter(true, stop))
            break;
        if (const std::optional<char> byte = takeByte()) {
            lineEnds_.classify(*byte);
            lineEnds_.took(*byte);
            crs += *byte == '\r';
            ++bytes;
        }
    }
    timer1_.stop();
}

bool ReaderExchange::byteWaiting()
{
    return !heldBack_.isEmpty() || comm_.inBufferCount() > 0;
}

std::optional<char> ReaderExchange::takeByte()
{
    // The input length is one; should the port hand over more, the rest waits here.
    if (heldBack_.isEmpty())
        heldBack_ = comm_.input();
    if (heldBack_.isEmpty())
        return std::nullopt;
    const char byte = heldBack_.at(0);
    heldBack_.remove(0, 1);
    return byte;
}

bool ReaderExchange::waitForCharacter(bool firstOfReply, const std::function<bool()>& stop)
{
    // Let the window run (the clock ticks, clicks are dispatched), take a character that is
    // already here at once, and only then sleep in the event loop until something happens.
    // Within a reply that streams in, the window runs at least once a millisecond rather than
    // once per character: a pass of the event loop costs more than a character takes to handle.
    for (;;) {
        const bool streaming = !firstOfReply && byteWaiting() && eventsRun_.isValid() &&
                               eventsRun_.nsecsElapsed() < eventSliceNs;
        if (!streaming) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            eventsRun_.start();
        }
        if (byteWaiting())
            return true;
        if (tickcount_ >= 1 || (stop && stop()))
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
    lineEnds_.sent();
}

void ReaderExchange::discardInput()
{
    heldBack_.clear();
    comm_.clearInBuffer();
}
