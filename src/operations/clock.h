#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>

namespace Ui
{
class MainWindow;
}
class QTimer;
class ReaderExchange;

// The date and time group: Timer2 shows the PC clock in Label8 every second, Command6 shows
// the reader's clock in Label10 (readdt), and Command3 sets the reader's clock from Label8.
class ClockOperations : public QObject
{
    Q_OBJECT
public:
    ClockOperations(Ui::MainWindow& ui, ReaderExchange& exchange, QTimer& timer2,
                    QObject* parent = nullptr);

    // Where the PC's date and time come from (the current time unless a test fixes it).
    void setPcClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    // Label10's text for the reader's answer to "t" (yyMMddhhmmss): the same layout as the PC
    // clock, built from whatever came, its year read against the PC's year.
    static QString readerTimeText(const QByteArray& reply, int pcYear);

    void tick();
    void readdt();
    void readDateTime();
    void setDateTime();

private:
    void pause();

    Ui::MainWindow& ui_;
    ReaderExchange& x_;
    std::function<QDateTime()> now_ = &QDateTime::currentDateTime;
};
