#include "port_list.h"

#include "port_resolver.h"
#include "serial_port.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace
{

// The device a path ends at, links followed; the path itself when it leads nowhere.
QString realDevice(const QString& path)
{
#ifdef Q_OS_WIN
    // COM ports are names of the system's, not files: nothing to follow.
    return path;
#else
    const QString target = QFileInfo(path).canonicalFilePath();
    return target.isEmpty() ? path : target;
#endif
}

// Each device with a link in the folder, to the first of its links by name.
QHash<QString, QString> stableLinks(const QString& folder)
{
    QHash<QString, QString> links;
    if (folder.isEmpty())
        return links;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::System | QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString link = dir.absoluteFilePath(name);
        const QString device = QFileInfo(link).canonicalFilePath();
        // A dangling link has no canonical path and is skipped. With links a and b to one device,
        // a is met first and stays.
        if (!device.isEmpty() && !links.contains(device))
            links.insert(device, link);
    }
    return links;
}

} // namespace

QList<SystemPort> systemPorts()
{
    QList<SystemPort> ports;
    for (const QSerialPortInfo& info : systemSerialPorts()) {
#ifdef Q_OS_WIN
        // COM3, as Windows users name and give their ports, rather than Qt's \\.\COM3.
        const QString device = info.portName();
#else
        const QString device = info.systemLocation();
#endif
        ports.append({device, info.portName(), info.description(), info.manufacturer(),
                      info.serialNumber()});
    }
    return ports;
}

QList<ListedPort> listPorts(const PortSource& source, const SerialPort& comm)
{
    const QHash<QString, QString> links = stableLinks(source.byIdFolder);
    const QString devices[] = {realDevice(comm.deviceFor(1)), realDevice(comm.deviceFor(2))};
    QList<ListedPort> listed;
    for (const SystemPort& port : source.list()) {
        const QString device = realDevice(port.device);
        ListedPort entry{0, port, links.value(device)};
        // When both numbers stand for one device, its entry gets 1; a device neither stands for
        // keeps 0.
        if (device == devices[0])
            entry.number = 1;
        else if (device == devices[1])
            entry.number = 2;
        listed.append(entry);
    }
    return listed;
}
