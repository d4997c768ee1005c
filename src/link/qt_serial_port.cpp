#include "qt_serial_port.h"

#include "device_access.h"
#include "line_drain.h"
#include "lock_paths.h"
#include "system/system_words.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <algorithm>
#include <climits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#endif

namespace
{

// However the line stalls, a write or a drain waits no longer than its bytes need and this.
constexpr std::chrono::milliseconds stallAllowance{1000};

} // namespace

QtSerialPort::QtSerialPort(PortResolver resolver, QObject* parent)
    : SerialPort(parent), resolver_(std::move(resolver))
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::received);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort()
{
    port_.disconnect(this);
}

bool QtSerialPort::setSettings(const QString& settings)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d+)\\s*,\\s*([NEOMS])\\s*,\\s*([5-8])\\s*,\\s*(1|1\\.5|2)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(settings);
    if (!match.hasMatch())
        return false;
    bool numeric = false;
    const qint32 baud = match.captured(1).toInt(&numeric);
    if (!numeric || baud <= 0)
        return false;

    LineSettings parsed;
    parsed.baud = baud;
    switch (match.captured(2).toUpper().at(0).toLatin1()) {
    case 'E':
        parsed.parity = QSerialPort::EvenParity;
        break;
    case 'O':
        parsed.parity = QSerialPort::OddParity;
        break;
    case 'M':
        parsed.parity = QSerialPort::MarkParity;
        break;
    case 'S':
        parsed.parity = QSerialPort::SpaceParity;
        break;
    default:
        parsed.parity = QSerialPort::NoParity;
    }
    parsed.dataBits = static_cast<QSerialPort::DataBits>(match.captured(3).toInt());
    const QString stop = match.captured(4);
    parsed.stopBits = stop == QLatin1String("2")     ? QSerialPort::TwoStop
                      : stop == QLatin1String("1.5") ? QSerialPort::OneAndHalfStop
                                                     : QSerialPort::OneStop;
    settings_ = parsed;
    return true;
}

bool QtSerialPort::setPortOpen(bool open)
{
    if (!open) {
        if (usable())
            drainOutput();
        ++session_;
        lossPending_ = false;
        if (port_.isOpen())
            port_.close();
        return true;
    }
    const QString device = deviceFor(commPort_);
    lastOpenFailure_ = {};
    if (port_.isOpen()) {
        // Whoever holds the port keeps it: a second open fails and changes nothing.
        errorString_ = tr("This program has a port open already: an operation is running "
                          "or the terminal is shown.");
        lastOpenFailure_.device = device;
        lastOpenFailure_.reason = errorString_;
        return false;
    }
#ifdef Q_OS_UNIX
    // A device that is not there is told as such before any lock file is read: another
    // program trying the same missing path holds Qt's lock file for it for a moment, and the
    // path would read as in use.
    if (struct stat status; ::stat(QFile::encodeName(device).constData(), &status) != 0 &&
                            (errno == ENOENT || errno == ENOTDIR)) {
        errorString_ = SystemWords::forError(errno);
        lastOpenFailure_.device = device;
        lastOpenFailure_.reason = errorString_;
        return false;
    }
    // A port another program holds is not opened at all: opening would set its line and take
    // its exclusive mode, and Qt would delete its lock file if that file does not name the
    // program as Qt expects. A lock file that holds nothing goes here, before Qt looks (Qt
    // would refuse one that names nobody for half a minute, and would wait on a pipe put in
    // its place); a path that is no lock file at all refuses the port.
    if (const std::optional<PortHolders::Hold> hold =
            PortHolders::holder(device, PortHolders::StaleLocks::Remove)) {
        refuseAsBusy(device, *hold);
        return false;
    }
#endif
    // Qt names its lock file after the path it opens: the device's own name, as the other
    // programs name theirs, whatever link (or a path too long for a lock file's name) the user
    // reached it by.
    const QString own = LockPaths::ownDevice(device);
    if (!LockPaths::nameFits(own)) {
        errorString_ = tr("The device's name is too long to name its lock file after (at most "
                          "250 bytes, /dev/ not counted).");
        lastOpenFailure_.device = device;
        lastOpenFailure_.reason = errorString_;
        return false;
    }
    // A port lost while the terminal held its bytes back keeps that limit: every open reads
    // ahead again.
    if (port_.readBufferSize() != 0)
        port_.setReadBufferSize(0);
    port_.setPortName(own);
    port_.setBaudRate(settings_.baud);
    port_.setParity(settings_.parity);
    port_.setDataBits(settings_.dataBits);
    port_.setStopBits(settings_.stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        errorString_ = port_.error() != QSerialPort::NoError ? port_.errorString()
                                                             : tr("The port could not be opened.");
        lastOpenFailure_ = openFailure(device);
        port_.clearError();
        return false;
    }
    if (!holdAgainstOthers()) {
        port_.close();
        refuseAsBusy(device, PortHolders::holderOfBusyDevice(device));
        return false;
    }
    ++session_;
    lossPending_ = false;
    errorString_.clear();
    return true;
}

OpenFailure QtSerialPort::openFailure(const QString& device) const
{
    OpenFailure failure;
    failure.device = device;
    failure.reason = errorString_;
    // Qt reports a device held by another program (its lock file, or an exclusive open) as
    // it reports a refusal by the access rights. A user whom the rights let in was kept out by
    // another program.
    if (port_.error() != QSerialPort::PermissionError)
        return failure;
    std::optional<PortHolders::Hold> hold;
    if (DeviceAccess::accessAllowed(device))
        hold = PortHolders::holderOfBusyDevice(device);
    else
        hold = PortHolders::holder(device);
    if (hold) {
        failure.cause = OpenFailure::Cause::Busy;
        failure.holder = hold->holder;
        failure.lockFile = hold->lockFile;
        failure.notALockFile = hold->notALockFile;
    } else {
        failure.cause = OpenFailure::Cause::Denied;
        const DeviceAccess::Ownership owner = DeviceAccess::ownership(device);
        failure.group = owner.group;
        failure.inGroup = owner.member;
    }
    return failure;
}

bool QtSerialPort::holdAgainstOthers()
{
#ifdef Q_OS_UNIX
    // Qt holds the port by its lock file and TIOCEXCL; picocom and others look for an flock
    // instead. Taking it on the descriptor just opened is the check and the taking in one
    // step: of two programs that both found the port free, the second is refused here.
    return ::flock(port_.handle(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
#else
    return true;
#endif
}

void QtSerialPort::refuseAsBusy(const QString& device, const PortHolders::Hold& hold)
{
    lastOpenFailure_.device = device;
    lastOpenFailure_.cause = OpenFailure::Cause::Busy;
    lastOpenFailure_.holder = hold.holder;
    lastOpenFailure_.lockFile = hold.lockFile;
    lastOpenFailure_.notALockFile = hold.notALockFile;
    errorString_ = busyReason(lastOpenFailure_);
    lastOpenFailure_.reason = errorString_;
}

QString QtSerialPort::deviceFor(int port) const
{
    const QString chosen = chosenDevices_.value(port);
    return chosen.isEmpty() ? resolver_(port) : chosen;
}

void QtSerialPort::setDeviceFor(int port, const QString& device)
{
    if (device.isEmpty())
        chosenDevices_.remove(port);
    else
        chosenDevices_.insert(port, device);
}

bool QtSerialPort::portOpen() const
{
    return port_.isOpen();
}

void QtSerialPort::output(const QByteArray& bytes)
{
    if (!usable() || bytes.isEmpty())
        return;
    port_.write(bytes);
    // QSerialPort keeps written bytes in its own buffer and close() drops them: hand them all
    // to the system now, so a close right after a command still sends it.
    port_.flush();
    QDeadlineTimer stalled(lineTime(bytes.size(), settings_.baud) + stallAllowance);
    while (usable() && port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(int(qMax<qint64>(stalled.remainingTime(), 0))))
            break;
    }
}

void QtSerialPort::drainOutput()
{
    // Closing puts back the line settings the device had before it was opened, at once: a
    // command still leaving would finish at another speed and reach the reader garbled. Wait
    // until the system has sent every byte.
    port_.flush();
#ifdef Q_OS_UNIX
    int unsent = 0;
    ::ioctl(port_.handle(), TIOCOUTQ, &unsent);
    unsent += static_cast<int>(port_.bytesToWrite());
    // A device that never finishes (a stalled USB adapter) must not hold the program: what it
    // has not sent by then is dropped.
    if (!drainWithin(port_.handle(), lineTime(unsent, settings_.baud) + stallAllowance))
        port_.clear(QSerialPort::Output);
#endif
}

int QtSerialPort::inBufferCount()
{
    if (!usable())
        return 0;
    if (port_.bytesAvailable() == 0)
        pullFromSystem();
    return static_cast<int>(qMin<qint64>(port_.bytesAvailable(), INT_MAX));
}

void QtSerialPort::pullFromSystem()
{
#ifdef Q_OS_UNIX
    // Bytes the system has received but the event loop has not yet read still count as waiting.
    int pending = 0;
    if (::ioctl(port_.handle(), FIONREAD, &pending) == 0 && pending > 0) {
        port_.waitForReadyRead(0);
        return;
    }
    // Nothing waiting, yet readable or hung up: the device is gone. Some drivers (a USB
    // adapter pulled out) only ever read zero bytes then, and Qt reports no error for that.
    if (deviceGone())
        closeOnFailure(tr("The device was disconnected."));
#else
    // Elsewhere Qt's own bounded wait, with no time to wait, takes in what has arrived; a
    // vanished device shows up there as a Qt error.
    port_.waitForReadyRead(0);
#endif
}

bool QtSerialPort::deviceGone() const
{
#ifdef Q_OS_UNIX
    // Hung up, or readable with nothing to read: the device is gone. Merely nothing to read,
    // or bytes waiting, is a line that works.
    pollfd state{port_.handle(), POLLIN, 0};
    if (::poll(&state, 1, 0) != 1)
        return false;
    if (state.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    int pending = 0;
    return (state.revents & POLLIN) &&
           (::ioctl(port_.handle(), FIONREAD, &pending) != 0 || pending == 0);
#else
    return true;
#endif
}

void QtSerialPort::clearInBuffer()
{
    if (usable())
        port_.clear(QSerialPort::Input);
}

QByteArray QtSerialPort::input()
{
    return take(inputLen_);
}

QByteArray QtSerialPort::takeAll()
{
    return take(0);
}

QByteArray QtSerialPort::take(int most)
{
    const int waiting = inBufferCount();
    if (waiting == 0)
        return {};
    return port_.read(most > 0 ? qMin(most, waiting) : waiting);
}

void QtSerialPort::setReadingAhead(bool on)
{
    if (!usable())
        return;
    if (on) {
        // An unlimited buffer has Qt watch the line again; what waits in the system meanwhile
        // is taken now, so the next input() has it.
        port_.setReadBufferSize(0);
        pullFromSystem();
        return;
    }
    // Qt stops watching the line once its buffer is full: one more wake-up, then none.
    port_.setReadBufferSize(std::max<qint64>(1, port_.bytesAvailable()));
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // Timeouts come from our own bounded waits; anything else on an open port means the device
    // is no longer usable. Close once, after the current notification has unwound, since a dead
    // descriptor can raise errors as fast as the loop turns.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // A read that found nothing is reported as an error too: the system said the line was
    // readable, and by the time Qt read it the input had been cleared. The device is still
    // there; Qt may have stopped watching it for input, so have it watch again.
    const bool readFailed = error == QSerialPort::ReadError || error == QSerialPort::ResourceError;
    if (readFailed && port_.isOpen() && !lossPending_ && !deviceGone()) {
        port_.clearError();
        port_.setReadBufferSize(port_.readBufferSize());
        return;
    }
    closeOnFailure(port_.errorString());
}

void QtSerialPort::closeOnFailure(const QString& reason)
{
    if (!port_.isOpen() || lossPending_)
        return;
    lossPending_ = true;
    errorString_ = reason;
    const quint64 session = session_;
    QMetaObject::invokeMethod(
        this, [this, session] { closeLostDevice(session); }, Qt::QueuedConnection);
}

void QtSerialPort::closeLostDevice(quint64 session)
{
    if (session != session_ || !port_.isOpen())
        return;
    ++session_;
    port_.close();
    lossPending_ = false;
    emit lost(errorString_);
}
