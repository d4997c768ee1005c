#pragma once

#include "open_failure.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The serial component that every reader operation and the terminal share. It is polled:
// callers look at inBufferCount() and take bytes with input(); the signals only wake a wait.
class SerialPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Port number 1 or 2; takes effect at the next open.
    virtual void setCommPort(int port) = 0;
    virtual int commPort() const = 0;
    // "baud,parity,data,stop", e.g. "9600,N,8,1". Returns false, and keeps the previous
    // settings, for a string it does not understand.
    virtual bool setSettings(const QString& settings) = 0;
    // How many bytes one input() takes at most; 0 means all that are waiting.
    virtual void setInputLen(int count) = 0;
    // Opening reports failure (false, with errorString() and lastOpenFailure()); an open port
    // is never reopened. Closing first lets every byte written with output() leave, waiting no
    // longer than those bytes need on the line and a second more; what is left then is dropped.
    virtual bool setPortOpen(bool open) = 0;
    virtual bool portOpen() const = 0;
    // Every byte is with the system when this returns, NUL and all.
    virtual void output(const QByteArray& bytes) = 0;
    // Bytes received and not yet taken, whether the component or the system holds them.
    virtual int inBufferCount() = 0;
    // Discards every received byte still waiting, in the component and in the system.
    virtual void clearInBuffer() = 0;
    // Removes and returns the oldest waiting bytes, at most the input length.
    virtual QByteArray input() = 0;
    // Removes and returns every waiting byte, whatever the input length: the terminal gathers
    // so, while the exchange's routines take one character at a time.
    virtual QByteArray takeAll() = 0;
    // Whether the component takes bytes from the system as they come, waking the event loop
    // (received()) for each. A caller that takes what has gathered on a clock of its own turns
    // it off meanwhile: the bytes wait in the system, and inBufferCount() and input() still
    // count and take them. Every open turns it on.
    virtual void setReadingAhead(bool on) { Q_UNUSED(on); }
    // Why the last open failed, or why the device was lost.
    virtual QString errorString() const = 0;
    // The device the last open tried and why it failed: in use, refused by the access rights,
    // or another reason.
    virtual OpenFailure lastOpenFailure() const = 0;
    // The host device that a port number stands for at this moment.
    virtual QString deviceFor(int port) const = 0;
    // Points a port number at a device of the user's choosing for the rest of this run; an
    // empty device gives the port back to the system's mapping. Nothing is saved.
    virtual void setDeviceFor(int port, const QString& device) = 0;

signals:
    // Bytes have arrived; wakes anyone blocked in the event loop.
    void received();
    // The device went away while open; the port is closed already. Emitted once per loss.
    void lost(const QString& reason);
};
