#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "port_resolver.h"
#include "serial_port.h"

#include <QByteArray>
#include <QHash>
#include <QWinEventNotifier>
#include <memory>

// The serial component on Windows, straight on the Win32 communications calls. One read of a
// single byte is kept pending on an event that the event loop watches (no timeouts set, so it
// ends when a byte arrives and never sooner); what else the system holds by then is counted by
// ClearCommError and taken in the same turn. Discarding is PurgeComm, the drain before close
// FlushFileBuffers, bounded by the line's time. A port another program has open is refused as
// in use: Windows opens a COM port for one program at a time, and a named mutex for the port
// tells our own programs so where the system does not (Wine).
class WindowsSerialPort : public SerialPort
{
    Q_OBJECT
public:
    explicit WindowsSerialPort(PortResolver resolver = systemSerialDevice,
                               QObject* parent = nullptr);
    ~WindowsSerialPort() override;

    void setCommPort(int port) override { commPort_ = port; }
    int commPort() const override { return commPort_; }
    bool setSettings(const QString& settings) override;
    void setInputLen(int count) override { inputLen_ = count; }
    bool setPortOpen(bool open) override;
    bool portOpen() const override;
    void output(const QByteArray& bytes) override;
    int inBufferCount() override;
    void clearInBuffer() override;
    QByteArray input() override;
    QByteArray takeAll() override;
    void setReadingAhead(bool on) override;
    QString errorString() const override { return errorString_; }
    OpenFailure lastOpenFailure() const override { return lastOpenFailure_; }
    QString deviceFor(int port) const override;
    void setDeviceFor(int port, const QString& device) override;

    // "\\.\COM12" for "COM12": the form CreateFile needs for every port past COM9, and takes
    // for all of them. A path given whole is left as it is.
    static QString openablePath(const QString& device);
    // The name of the mutex that marks `device` as open in one of our programs.
    static QString holdName(const QString& device);

private:
    // As the settings string gives them; configureLine() puts them in Windows' terms.
    struct LineSettings {
        quint32 baud = 9600;
        char parity = 'N'; // N, E, O, M or S
        int dataBits = 8;
        QString stopBits = QStringLiteral("1"); // 1, 1.5 or 2
    };
    // The read kept pending and its OVERLAPPED, which must stay put while the system holds it.
    struct PendingRead;
    // <windows.h> stays out of this header, which the windows' sources include: its names
    // (byte, ...) are theirs.
    using Handle = void*;

    bool configureLine();
    // Issues the one-byte read that wakes the event loop when the reader sends.
    void startRead();
    // The pending read's byte, if it has come; false when the read failed.
    bool finishRead(bool wait);
    void onReadSignalled();
    // Moves every byte the system has received into the component's buffer, waiting for none,
    // and keeps a read pending while reading ahead.
    void pullFromSystem();
    // The bytes ClearCommError counts as waiting, with no read pending.
    void takeWaiting();
    QByteArray take(int most);
    void drainOutput();
    void cancelRead();
    void closeHandle();
    void releaseHold();
    void refuse(const QString& device, unsigned long error);
    void closeOnFailure(const QString& reason);
    void closeLostDevice(quint64 session);
    bool usable() const { return portOpen() && !lossPending_; }

    Handle handle_;         // the open port, or INVALID_HANDLE_VALUE
    Handle hold_ = nullptr; // the port's named mutex, while this program has it open
    Handle readEvent_ = nullptr;
    Handle writeEvent_ = nullptr;
    std::unique_ptr<PendingRead> read_;
    bool readPending_ = false;
    bool readingAhead_ = true;
    QWinEventNotifier readNotifier_;
    QByteArray buffer_; // received and not yet taken

    PortResolver resolver_;
    LineSettings settings_;
    int commPort_ = 1;
    int inputLen_ = 0;
    QString errorString_;
    OpenFailure lastOpenFailure_;
    QHash<int, QString> chosenDevices_; // the user's choices, for this run only
    bool lossPending_ = false;
    quint64 session_ = 0; // counts opens, so a late close never hits a newer session
};

#endif
