#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class SerialPort;

// The terminal's receive poll. It sleeps while the line is silent and wakes when the port says
// bytes have come; a moment later it takes everything waiting in one read. A flood is shown in a
// few large steps instead of one widget update per byte, and a reader at the line's pace (a byte
// every millisecond) in about as many updates a second as a person can follow, not one per byte
// or two.
class ReceivePoll : public QObject
{
    Q_OBJECT
public:
    // How long bytes gather after the first of them arrives: 25 screen updates a second at
    // most, smooth to the eye, where each update costs a layout, a paint and a round trip to
    // the display.
    static constexpr int gatherMs = 40;

    explicit ReceivePoll(SerialPort& comm, QObject* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return running_; }

signals:
    void arrived(const QByteArray& bytes);

private:
    void wake();
    void takeWaiting();

    SerialPort& comm_;
    QTimer gather_;
    QMetaObject::Connection wakeOnData_;
    bool running_ = false;
    bool reading_ = false;
};
