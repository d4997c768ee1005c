#pragma once

#include <QList>
#include <QSerialPortInfo>
#include <QString>
#include <functional>

// Maps port number 1 or 2 to the host's serial device.
using PortResolver = std::function<QString(int port)>;

// COM1/COM2 on Windows; elsewhere the system's first and second serial ports, built-in ones
// before USB adapters, with /dev/ttyS0 and /dev/ttyS1 standing in where fewer are listed.
QString systemSerialDevice(int port);

// The serial ports the system lists, in the order the mapping above counts them.
QList<QSerialPortInfo> systemSerialPorts();
