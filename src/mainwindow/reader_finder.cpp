/*
 * Probes the system's serial ports for a reader and puts the first one that answered in force.
 * find() probes on probePort_, settles on port 1 or 2, points comm_ at the device if neither
 * stands for it, selects the port and reports in a box. running_ turns away a second search, which
 * could otherwise start while the first one waits.
 */
#include "reader_finder.h"

#include "link/serial_port.h"
#include "prompts/prompts.h"
#include "widgets/override_cursor.h"

#include <QStringList>

namespace
{

QString shownDevice(const ListedPort& listed)
{
    if (listed.stablePath.isEmpty())
        return listed.port.device;
    return listed.port.device + QStringLiteral(" (") + listed.stablePath + QLatin1Char(')');
}

} // namespace

ReaderFinder::ReaderFinder(SerialPort& comm, SerialPort& probePort, Prompts& prompts,
                           PortSource ports, std::function<void(int)> select)
    : comm_(comm), probePort_(probePort), prompts_(prompts), ports_(std::move(ports)),
      select_(std::move(select))
{
}

void ReaderFinder::find(int port)
{
    if (running_)
        return;
    running_ = true;
    QList<ReaderProbe::Probed> probed;
    {
        // This block ends before any box opens, so the wait cursor covers the probing alone.
        const OverrideCursor busy(Qt::WaitCursor);
        ReaderProbe::Prober prober(probePort_);
        probed = prober.probeAll(listPorts(ports_, comm_));
    }
    running_ = false;

    const QList<ReaderProbe::Probed> readers = ReaderProbe::readersAmong(probed);
    if (readers.isEmpty()) {
        prompts_.message(ReaderProbe::noReaderText(probed));
        return;
    }
    const ListedPort& first = readers.constFirst().listed;
    int chosen = first.number;
    // Number 0 means neither port stands for this device. Asked from port 2's menu, such a device
    // is given to port 2; a reader on port 1's own device selects port 1 and leaves port 2's
    // device alone.
    if (chosen == 0) {
        chosen = port;
        comm_.setDeviceFor(chosen, first.port.device);
    }
    select_(chosen);
    prompts_.message(foundText(readers, chosen));
}

// Needs at least one reader, as both forms use constFirst(); find() returns earlier on an empty
// list.
QString ReaderFinder::foundText(const QList<ReaderProbe::Probed>& readers, int port)
{
    const auto ids = [](const ReaderProbe::Answer& answer) {
        return QStringLiteral("ID 1: %1, ID 2: %2").arg(answer.id1, answer.id2);
    };
    if (readers.size() == 1) {
        const ReaderProbe::Probed& one = readers.constFirst();
        return QStringLiteral("Reader found on %1\rIt answered: %2\r%3\rComm Port %4 now uses it.")
            .arg(shownDevice(one.listed), one.answer.identification, ids(one.answer))
            .arg(port);
    }
    QStringList lines{QStringLiteral("Readers answered on %1 ports:").arg(readers.size())};
    for (const ReaderProbe::Probed& one : readers)
        lines << QStringLiteral("%1: %2, %3")
                     .arg(shownDevice(one.listed), one.answer.identification, ids(one.answer));
    lines << QStringLiteral("Comm Port %1 now uses the first, %2.")
                 .arg(port)
                 .arg(readers.constFirst().listed.port.device);
    return lines.join(QLatin1Char('\r'));
}
