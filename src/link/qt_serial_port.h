#pragma once

#include "port_holders.h"
#include "port_resolver.h"
#include "serial_port.h"

#include <QHash>
#include <QSerialPort>

// The serial component over QSerialPort. A device that fails while open (unplugged adapter,
// hung-up line) is closed on its first error and reported once through lost(). A port another
// program holds (its lock file, an flock, or the device open) is left alone; a port this one
// opens is held by all three conventions: Qt's lock file, an flock, and TIOCEXCL.
class QtSerialPort : public SerialPort
{
    Q_OBJECT
public:
    explicit QtSerialPort(PortResolver resolver = systemSerialDevice, QObject* parent = nullptr);
    ~QtSerialPort() override;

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

private:
    void onError(QSerialPort::SerialPortError error);
    void closeOnFailure(const QString& reason);
    void closeLostDevice(quint64 session);
    void pullFromSystem();
    // The oldest waiting bytes, at most `most` of them; all when `most` is 0.
    QByteArray take(int most);
    // Hands every written byte to the system and waits until it has sent them, for as long as
    // they need at the line's speed and a second more; then drops what is left.
    void drainOutput();
    // Takes the flock that serial programs look for on the descriptor just opened; false
    // when another program holds it.
    bool holdAgainstOthers();
    // Reports the open of `device` as refused because of `hold`.
    void refuseAsBusy(const QString& device, const PortHolders::Hold& hold);
    // Why the open of `device` just failed, as far as the system tells.
    OpenFailure openFailure(const QString& device) const;
    // Whether the open device has gone away (Unix knows; elsewhere any error means so).
    bool deviceGone() const;
    bool usable() const { return port_.isOpen() && !lossPending_; }

    struct LineSettings {
        qint32 baud = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    QSerialPort port_;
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
