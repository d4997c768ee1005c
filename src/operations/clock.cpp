#include "clock.h"

#include "link/reader_exchange.h"
#include "mainwindow/override_cursor.h"
#include "reader_year.h"
#include "ui_mainwindow.h"

#include <QThread>
#include <QTimer>

namespace
{

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// "MM/dd/yyyy  hh:mm:ss", 24-hour, every field zero-padded: 20 characters.
QString dateTimeText(const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    return QStringLiteral("%1/%2/%3  %4:%5:%6")
        .arg(twoDigits(date.month()), twoDigits(date.day()),
             QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')), twoDigits(time.hour()),
             twoDigits(time.minute()), twoDigits(time.second()));
}

// "+", yy, MM, dd, hh, mm, ss, "1", CR, taken from the PC clock text.
QByteArray setCommand(const QString& pcClock)
{
    const QByteArray text = pcClock.toLatin1();
    return '+' + text.mid(8, 2) + text.mid(0, 2) + text.mid(3, 2) + text.mid(12, 2) +
           text.mid(15, 2) + text.mid(18, 2) + "1\r";
}

} // namespace

// The reader answers "t" with yyMMddhhmmss. Whatever came is shown, piece by piece; two year
// digits are completed to the year nearest the PC's.
QString ClockOperations::readerTimeText(const QByteArray& reply, int pcYear)
{
    const QByteArray yy = reply.mid(0, 2);
    const QByteArray year = readerYear(yy, pcYear);
    return QString::fromLatin1(reply.mid(2, 2) + '/' + reply.mid(4, 2) + '/' + year + "  " +
                               reply.mid(6, 2) + ':' + reply.mid(8, 2) + ':' + reply.mid(10, 2));
}

ClockOperations::ClockOperations(Ui::MainWindow& ui, ReaderExchange& exchange, QTimer& timer2,
                                 QObject* parent)
    : QObject(parent), ui_(ui), x_(exchange)
{
    connect(&timer2, &QTimer::timeout, this, &ClockOperations::tick);
    connect(ui_.Command6, &QPushButton::clicked, this, &ClockOperations::readDateTime);
    connect(ui_.Command3, &QPushButton::clicked, this, &ClockOperations::setDateTime);
}

void ClockOperations::tick()
{
    ui_.Label8->setText(dateTimeText(now_()));
}

void ClockOperations::readdt()
{
    if (!x_.portSelected() || !x_.opencomm())
        return;
    x_.send(QByteArrayLiteral("t\r"));
    // Whatever was still waiting (an answer to an earlier command) goes before the reply comes.
    x_.clearcomm();
    x_.discardInput();
    // A short or silent answer is shown as it came.
    x_.getinput(x_.replystr, 20, 100);
    ui_.Label10->setText(readerTimeText(x_.replystr, now_().date().year()));
    x_.clearcomm();
    x_.discardInput();
    x_.closecomm();
}

void ClockOperations::readDateTime()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!x_.portSelected() || !x_.opencomm())
        return;
    if (x_.reader_connected()) {
        x_.closecomm();
        readdt();
    } else {
        x_.notconnected();
        x_.closecomm();
    }
}

void ClockOperations::setDateTime()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!x_.portSelected() || !x_.connectReader())
        return;
    ui_.Command6->setEnabled(false);
    ui_.Command3->setEnabled(false);
    // Before the clock's first tick the label is still empty: fill it now, so the command
    // carries the PC's date and time.
    if (ui_.Label8->text().isEmpty())
        tick();
    x_.send(setCommand(ui_.Label8->text()));
    x_.clearcomm();
    x_.discardInput();
    x_.closecomm();
    pause();
    readdt();
    pause();
    ui_.Command6->setEnabled(true);
    ui_.Command3->setEnabled(true);
}

void ClockOperations::pause()
{
    // Gives the reader time to take its new clock; the window does not run meanwhile.
    QThread::msleep(100);
}
