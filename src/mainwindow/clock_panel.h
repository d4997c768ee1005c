#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>

class QLabel;
class QPushButton;
class ReaderExchange;

// The window's side of the date and time group: Timer2 shows the PC clock in Label8 every
// second, Command6 shows the reader's clock in Label10, and Command3 sets the reader's clock
// from Label8.
class ClockPanel : public QObject
{
    Q_OBJECT
public:
    struct Controls {
        QLabel* label8;        // PC clock
        QLabel* label10;       // reader clock
        QPushButton* command3; // Set Date/Time
        QPushButton* command6; // Read Date/Time
    };

    ClockPanel(const Controls& controls, ReaderExchange& exchange, QObject* parent = nullptr);

    // Where the PC's date and time come from (the current time unless a test fixes it).
    void setPcClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    void tick();
    void readDateTime();
    void setDateTime();

private:
    void showReaderTime(const QByteArray& reply);

    Controls ui_;
    ReaderExchange& exchange_;
    std::function<QDateTime()> now_ = &QDateTime::currentDateTime;
};
