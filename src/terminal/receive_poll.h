#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class SerialPort;

// The terminal's receive poll. It sleeps while the line is silent and wakes when the port says
// bytes have come; a moment later it takes everything waiting in one read. A flood is shown in a
// few large steps instead of one widget update per byte, and a reader at the line's pace (a byte
// every millisecond) in about as many updates a second as a person can follow, without waking
// the window for each byte meanwhile.
class ReceivePoll : public QObject
{
    Q_OBJECT
public:
    // How long bytes from a reader at the line's pace gather after the first of them arrives:
    // 25 screen updates a second at most, smooth to the eye, where each update costs a layout,
    // a paint and a round trip to the display. Meanwhile they wait in the system.
    static constexpr int gatherMs = 40;
    // More than this waiting at once is no reader at the line's pace (which brings some 40
    // bytes in a gathering) but a flood: it is read as it comes, or the system's small buffer
    // would hold the sender back, and shown in batches this far apart.
    static constexpr int trickleBytes = 256;
    static constexpr int floodGatherMs = 5;
    // A line is taken to go on at its pace only while small reads follow each other this
    // closely: after a silence, whatever comes first is read as it comes.
    static constexpr int trickleGapMs = 200;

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
    bool trickling_ = false;
    QElapsedTimer lastTaken_;
};
