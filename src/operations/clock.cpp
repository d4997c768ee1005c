#include "clock.h"

#include "link/reader_exchange.h"
#include "prompts/prompts.h"
#include "reader_year.h"
#include "system/shown_path.h"

#include <QThread>

namespace ReaderClock
{

namespace
{

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// How far the clock read back after setting it may be from the time sent.
constexpr int setTolerance = 2;

// Gives the reader time to take its new clock; nothing else runs meanwhile.
void pause()
{
    QThread::msleep(100);
}

} // namespace

QString dateTimeText(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    return QStringLiteral("%1/%2/%3  %4:%5:%6")
        .arg(twoDigits(date.month()), twoDigits(date.day()),
             QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')),
             twoDigits(clock.hour()), twoDigits(clock.minute()), twoDigits(clock.second()));
}

// Whatever came is shown, piece by piece; two year digits are completed to the year nearest
// the PC's.
QString readerTimeText(const QByteArray& reply, int pcYear)
{
    const QByteArray year = readerYear(reply.mid(0, 2), pcYear);
    return QString::fromLatin1(reply.mid(2, 2) + '/' + reply.mid(4, 2) + '/' + year + "  " +
                               reply.mid(6, 2) + ':' + reply.mid(8, 2) + ':' + reply.mid(10, 2));
}

std::optional<QDateTime> readerDateTime(const QByteArray& reply, int pcYear)
{
    const QByteArray digits = reply.left(12);
    if (digits.size() < 12)
        return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const auto field = [&digits](int at) { return digits.mid(at, 2).toInt(); };
    const QDate date(readerYear(digits.left(2), pcYear).toInt(), field(2), field(4));
    const QTime time(field(6), field(8), field(10));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

std::optional<QDateTime> validTime(const Reading& reading, int pcYear, ReaderExchange& exchange,
                                   Prompts& prompts)
{
    if (reading.reply.size() < 12) {
        exchange.commerror();
        return std::nullopt;
    }
    const std::optional<QDateTime> time = readerDateTime(reading.reply, pcYear);
    if (!time)
        prompts.message(QStringLiteral("Reader clock is not a valid date: ") +
                        shownReaderText(reading.reply));
    return time;
}

QDateTime wholeSecond(const QDateTime& time)
{
    return time.addMSecs(-time.time().msec());
}

QString isoText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

Offset offsetFromPc(const QDateTime& readerTime, const QDateTime& pcTime, int tolerance)
{
    return {wholeSecond(pcTime).secsTo(readerTime), tolerance};
}

QString Offset::tooFarText() const
{
    return QStringLiteral("Reader clock is %1 s %2 the PC clock, more than the %3 s allowed")
        .arg(qAbs(seconds))
        .arg(seconds > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"))
        .arg(tolerance);
}

TimeSet timeSet(const QDateTime& sent, const QByteArray& readBackReply)
{
    TimeSet set{wholeSecond(sent), readerDateTime(readBackReply, sent.date().year()),
                readBackReply};
    set.taken = set.readBack && qAbs(set.sent.secsTo(*set.readBack)) <= setTolerance;
    return set;
}

QString TimeSet::notTakenText() const
{
    const QString shown = readBack          ? isoText(*readBack)
                          : reply.isEmpty() ? QStringLiteral("no answer")
                                            : shownReaderText(reply);
    return QStringLiteral("The reader did not take the new time\rSent: %1\rRead back: %2")
        .arg(isoText(sent), shown);
}

QByteArray setCommand(const QString& pcClockText)
{
    const QByteArray text = pcClockText.toLatin1();
    return '+' + text.mid(8, 2) + text.mid(0, 2) + text.mid(3, 2) + text.mid(12, 2) +
           text.mid(15, 2) + text.mid(18, 2) + "1\r";
}

Reading readdt(ReaderExchange& exchange)
{
    if (!exchange.portSelected())
        return {Outcome::NoPortSelected, {}};
    if (!exchange.opencomm())
        return {Outcome::PortUnavailable, {}};
    const Reading reading = askTime(exchange);
    exchange.closecomm();
    return reading;
}

Reading askTime(ReaderExchange& exchange)
{
    // Whatever is still waiting (an answer to an earlier command) goes before the request, not
    // right after it: a reader that answers at once, or a program held up for a moment between
    // the two steps, would otherwise lose the beginning of the clock's answer.
    exchange.clearcomm();
    exchange.discardInput();
    exchange.send(QByteArrayLiteral("t\r"));
    // A short or silent answer is used as it came.
    exchange.getinput(exchange.replystr, 20, 100);
    Reading reading{Outcome::Done, exchange.replystr};
    exchange.clearcomm();
    exchange.discardInput();
    return reading;
}

Reading readDateTime(ReaderExchange& exchange)
{
    if (const Outcome opened = exchange.startFrame(); opened != Outcome::Done)
        return {opened, {}};
    exchange.closecomm();
    return readdt(exchange);
}

Reading setDateTime(ReaderExchange& exchange, const std::function<QString()>& pcClockText,
                    const std::function<void()>& connected)
{
    if (const Outcome opened = exchange.startFrame(); opened != Outcome::Done)
        return {opened, {}};
    if (connected)
        connected();
    exchange.send(setCommand(pcClockText()));
    // The reader's answer to "+" would otherwise reach the read-back's "t" as its reply.
    exchange.letAnswersArrive(1);
    exchange.clearcomm();
    exchange.discardInput();
    exchange.closecomm();
    pause();
    const Reading reading = readdt(exchange);
    pause();
    return reading;
}

} // namespace ReaderClock
