/*
 * Sorts the system's serial ports by kind, then name stem, then trailing number, and outside
 * Windows counts port numbers in that order. The list is fetched on each call, so a number can
 * move to another device when adapters come or go.
 */
#include "port_resolver.h"

#include <algorithm>

namespace
{

int deviceRank(const QString& name)
{
    if (name.startsWith(QLatin1String("ttyS")))
        return 0;
    if (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")))
        return 1;
    return 2;
}

// ttyS10 after ttyS2: compare the trailing number, not the text.
bool deviceLess(const QString& a, const QString& b)
{
    const int rankA = deviceRank(a), rankB = deviceRank(b);
    if (rankA != rankB)
        return rankA < rankB;
    auto split = [](const QString& name) {
        int digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        // ttyUSB10 splits into "ttyUSB" and 10; a name without trailing digits counts as 0, which
        // toInt gives for empty text.
        return std::make_pair(name.left(digits), name.mid(digits).toInt());
    };
    return split(a) < split(b);
}

} // namespace

QList<QSerialPortInfo> systemSerialPorts()
{
    QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
        return deviceLess(a.portName(), b.portName());
    });
    return ports;
}

QString systemSerialDevice(int port)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    const QList<QSerialPortInfo> ports = systemSerialPorts();
    const int index = port - 1;
    if (index >= 0 && index < ports.size())
        return ports.at(index).systemLocation();
    // With one port listed, port 2 has index 1 and gives /dev/ttyS1; a number below 1 can give
    // only /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(std::max(index, 0));
#endif
}
