#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class SerialPort;

// The terminal's receive poll. It sleeps while the line is silent and wakes when the port says
// bytes have come; a short moment later it takes everything waiting in one read, so a flood is
// shown in a few large steps instead of one widget update per byte.
class ReceivePoll : public QObject
{
    Q_OBJECT
public:
    // How long bytes gather after the first of them arrives.
    static constexpr int gatherMs = 5;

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
