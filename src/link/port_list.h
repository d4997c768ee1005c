#pragma once

#include <QList>
#include <QString>
#include <functional>

class SerialPort;

// One serial port as the system lists it.
struct SystemPort {
    QString device;       // the path to open: /dev/ttyUSB0
    QString name;         // how the system names it: ttyUSB0
    QString description;  // what the system says the adapter is
    QString manufacturer; // its maker
    QString serialNumber; // the adapter's own serial number, where it has one
};

// The system's serial ports, built-in ones before USB adapters (the order ports 1 and 2 count).
QList<SystemPort> systemPorts();

// Where the list of ports comes from: the system's list, and the folder of the stable names
// that udev gives each adapter after its maker and serial number (which, unlike ttyUSB numbers,
// do not follow the order the adapters were plugged in). Tests stand in for both.
struct PortSource {
    std::function<QList<SystemPort>()> list = systemPorts;
    QString byIdFolder = QStringLiteral("/dev/serial/by-id");
};

// A port as both programs show it.
struct ListedPort {
    int number = 0; // 1 or 2 when that port number stands for this device now, else 0
    SystemPort port;
    QString stablePath; // its link in the by-id folder, or empty
};

// The source's ports, each with its stable path and the port number that stands for it in
// `comm` (the user's choice of device included).
QList<ListedPort> listPorts(const PortSource& source, const SerialPort& comm);
