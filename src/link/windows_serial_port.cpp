#include "windows_serial_port.h"

#ifdef Q_OS_WIN

#include "line_drain.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <climits>
#include <qt_windows.h>

struct WindowsSerialPort::PendingRead {
    OVERLAPPED overlapped{};
    char byte = 0;
};

namespace
{

// However the line stalls, a write or a drain waits no longer than its bytes need and this.
constexpr std::chrono::milliseconds stallAllowance{1000};
// What the UART itself may still hold when the system's queue is empty.
constexpr long long fifoBytes = 16;

// The system's own words for a Win32 error.
QString windowsWords(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString words = length ? QString::fromWCharArray(text, int(length)).trimmed()
                           : QStringLiteral("Error %1").arg(error);
    LocalFree(text);
    return words;
}

DWORD milliseconds(std::chrono::milliseconds time)
{
    return DWORD(qBound<long long>(0, time.count(), INFINITE - 1));
}

// Waits for an overlapped operation for at most `limit`, cancelling it when it has not ended
// by then; the bytes it moved, or -1 when it failed or was cancelled.
long long finishWithin(HANDLE handle, OVERLAPPED& overlapped, std::chrono::milliseconds limit)
{
    DWORD moved = 0;
    if (WaitForSingleObject(overlapped.hEvent, milliseconds(limit)) != WAIT_OBJECT_0)
        CancelIoEx(handle, &overlapped);
    // Once cancelled, the operation ends at once; its OVERLAPPED must outlive it.
    if (!GetOverlappedResult(handle, &overlapped, &moved, TRUE))
        return -1;
    return moved;
}

// The flush that waits until the line has sent everything, run where it can be given up on.
DWORD WINAPI flushThread(void* handle)
{
    return FlushFileBuffers(static_cast<HANDLE>(handle)) ? 0 : 1;
}

} // namespace

WindowsSerialPort::WindowsSerialPort(PortResolver resolver, QObject* parent)
    : SerialPort(parent), handle_(INVALID_HANDLE_VALUE), read_(std::make_unique<PendingRead>()),
      resolver_(std::move(resolver))
{
    // Manual-reset events: an overlapped operation sets its event when it ends, and whoever
    // issues the next one resets it.
    readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    readNotifier_.setHandle(readEvent_);
    connect(&readNotifier_, &QWinEventNotifier::activated, this,
            &WindowsSerialPort::onReadSignalled);
}

WindowsSerialPort::~WindowsSerialPort()
{
    readNotifier_.setEnabled(false);
    closeHandle();
    CloseHandle(readEvent_);
    CloseHandle(writeEvent_);
}

bool WindowsSerialPort::setSettings(const QString& settings)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d+)\\s*,\\s*([NEOMS])\\s*,\\s*([5-8])\\s*,\\s*(1|1\\.5|2)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(settings);
    if (!match.hasMatch())
        return false;
    bool numeric = false;
    const int baud = match.captured(1).toInt(&numeric);
    if (!numeric || baud <= 0)
        return false;
    LineSettings parsed;
    parsed.baud = quint32(baud);
    parsed.parity = match.captured(2).toUpper().at(0).toLatin1();
    parsed.dataBits = match.captured(3).toInt();
    parsed.stopBits = match.captured(4);
    settings_ = parsed;
    return true;
}

QString WindowsSerialPort::openablePath(const QString& device)
{
    if (device.startsWith(QLatin1String("\\\\")))
        return device;
    return QStringLiteral("\\\\.\\") + device;
}

QString WindowsSerialPort::holdName(const QString& device)
{
    QString name = device.toUpper();
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    // A kernel object's name has no backslash past its namespace.
    return QStringLiteral("Global\\ZR Utility serial port ") +
           name.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool WindowsSerialPort::setPortOpen(bool open)
{
    if (!open) {
        if (usable())
            drainOutput();
        ++session_;
        lossPending_ = false;
        closeHandle();
        return true;
    }
    const QString device = deviceFor(commPort_);
    lastOpenFailure_ = {};
    if (portOpen()) {
        // Whoever holds the port keeps it: a second open fails and changes nothing.
        errorString_ = tr("This program has a port open already: an operation is running "
                          "or the terminal is shown.");
        lastOpenFailure_.device = device;
        lastOpenFailure_.reason = errorString_;
        return false;
    }
    // The mutex exists while one of our programs has the port open, and goes with it however
    // it ends; a mutex another user made is not ours to open, and the port is theirs too.
    const std::wstring hold = holdName(device).toStdWString();
    hold_ = CreateMutexW(nullptr, FALSE, hold.c_str());
    if (hold_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (hold_ != nullptr)
            CloseHandle(hold_);
        hold_ = nullptr;
        refuse(device, ERROR_ACCESS_DENIED);
        return false;
    }
    // No sharing: Windows lets one program at a time have a COM port, and refuses the others.
    const std::wstring path = openablePath(device).toStdWString();
    handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        refuse(device, GetLastError());
        releaseHold();
        return false;
    }
    if (!configureLine()) {
        refuse(device, GetLastError());
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        releaseHold();
        return false;
    }
    buffer_.clear();
    ++session_;
    lossPending_ = false;
    errorString_.clear();
    readingAhead_ = true;
    readNotifier_.setEnabled(true);
    startRead();
    return true;
}

bool WindowsSerialPort::portOpen() const
{
    return handle_ != INVALID_HANDLE_VALUE;
}

bool WindowsSerialPort::configureLine()
{
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(handle_, &dcb))
        return false;
    // Every byte value passes as it is: binary mode, no flow control, no character of the
    // line's own (XON, XOFF, EOF, error replacement) acted on, no NUL dropped.
    dcb.BaudRate = settings_.baud;
    dcb.ByteSize = BYTE(settings_.dataBits);
    switch (settings_.parity) {
    case 'E':
        dcb.Parity = EVENPARITY;
        break;
    case 'O':
        dcb.Parity = ODDPARITY;
        break;
    case 'M':
        dcb.Parity = MARKPARITY;
        break;
    case 'S':
        dcb.Parity = SPACEPARITY;
        break;
    default:
        dcb.Parity = NOPARITY;
    }
    dcb.StopBits = settings_.stopBits == QLatin1String("2")     ? TWOSTOPBITS
                   : settings_.stopBits == QLatin1String("1.5") ? ONE5STOPBITS
                                                                : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle_, &dcb))
        return false;
    // No timeouts at all: a read ends when it has its bytes, never empty. The read kept
    // pending asks for one byte, so it ends at the first byte the reader sends; all the others
    // ask for what ClearCommError says is there. (ReadIntervalTimeout MAXDWORD with no totals
    // would return at once with nothing on Windows, and the pending read would turn in a loop.)
    COMMTIMEOUTS timeouts{};
    return SetCommTimeouts(handle_, &timeouts);
}

void WindowsSerialPort::refuse(const QString& device, unsigned long error)
{
    lastOpenFailure_.device = device;
    errorString_ = windowsWords(error);
    // Windows tells a port that another program has open as refused access; a COM port has no
    // access rights of its own to refuse with.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        lastOpenFailure_.cause = OpenFailure::Cause::Busy;
        errorString_ = busyReason(lastOpenFailure_);
    }
    lastOpenFailure_.reason = errorString_;
}

void WindowsSerialPort::startRead()
{
    if (!usable() || readPending_ || !readingAhead_)
        return;
    ResetEvent(readEvent_);
    read_->overlapped = {};
    read_->overlapped.hEvent = readEvent_;
    DWORD got = 0;
    if (ReadFile(handle_, &read_->byte, 1, &got, &read_->overlapped) ||
        GetLastError() == ERROR_IO_PENDING) {
        // Finished at once or not, the event is set when it ends and the notifier wakes us.
        readPending_ = true;
        return;
    }
    closeOnFailure(windowsWords(GetLastError()));
}

bool WindowsSerialPort::finishRead(bool wait)
{
    if (!readPending_)
        return true;
    DWORD got = 0;
    if (!GetOverlappedResult(handle_, &read_->overlapped, &got, wait)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return true;
        readPending_ = false;
        return error == ERROR_OPERATION_ABORTED;
    }
    readPending_ = false;
    // With no timeouts a read never ends empty on a line that works: the device hung up.
    if (got == 0)
        return false;
    buffer_.append(read_->byte);
    return true;
}

void WindowsSerialPort::onReadSignalled()
{
    if (!usable()) {
        // The event stays set until the next read, and none comes: stop watching it.
        readNotifier_.setEnabled(false);
        return;
    }
    const int before = buffer_.size();
    pullFromSystem();
    if (buffer_.size() > before)
        emit received();
}

void WindowsSerialPort::pullFromSystem()
{
    if (!usable())
        return;
    if (readPending_ && !finishRead(false)) {
        closeOnFailure(tr("The device was disconnected."));
        return;
    }
    // Still pending: nothing has come since it was issued, and whatever comes goes to it first.
    if (readPending_)
        return;
    takeWaiting();
    // Whoever took the pending read's byte issues the next one, which wakes the loop again.
    startRead();
}

void WindowsSerialPort::takeWaiting()
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) {
        closeOnFailure(windowsWords(GetLastError()));
        return;
    }
    if (status.cbInQue == 0)
        return;
    QByteArray chunk(int(qMin<DWORD>(status.cbInQue, INT_MAX / 2)), Qt::Uninitialized);
    // Writes and these reads never overlap: the program has one thread on the line.
    ResetEvent(writeEvent_);
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeEvent_;
    DWORD got = 0;
    long long taken = -1;
    if (ReadFile(handle_, chunk.data(), DWORD(chunk.size()), &got, &overlapped))
        taken = got;
    else if (GetLastError() == ERROR_IO_PENDING)
        // The bytes are there already: this ends at once.
        taken = finishWithin(handle_, overlapped, stallAllowance);
    if (taken < 0) {
        closeOnFailure(windowsWords(GetLastError()));
        return;
    }
    buffer_.append(chunk.constData(), int(taken));
}

void WindowsSerialPort::output(const QByteArray& bytes)
{
    if (!usable() || bytes.isEmpty())
        return;
    ResetEvent(writeEvent_);
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeEvent_;
    DWORD written = 0;
    if (WriteFile(handle_, bytes.constData(), DWORD(bytes.size()), &written, &overlapped))
        return;
    if (GetLastError() != ERROR_IO_PENDING) {
        closeOnFailure(windowsWords(GetLastError()));
        return;
    }
    // The system takes the bytes as the line sends them: wait as long as they need there.
    finishWithin(handle_, overlapped, lineTime(bytes.size(), settings_.baud) + stallAllowance);
}

void WindowsSerialPort::drainOutput()
{
    // FlushFileBuffers returns when the line has sent every byte; a port that never finishes
    // (a stalled USB adapter) must not hold the program, so it runs where it can be given up
    // on, and what is not sent by then is dropped.
    DWORD errors = 0;
    COMSTAT status{};
    ClearCommError(handle_, &errors, &status);
    const auto limit = lineTime(status.cbOutQue + fifoBytes, settings_.baud) + stallAllowance;
    HANDLE flusher = CreateThread(nullptr, 0, flushThread, handle_, 0, nullptr);
    if (flusher == nullptr)
        return;
    if (WaitForSingleObject(flusher, milliseconds(limit)) != WAIT_OBJECT_0) {
        PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
        CancelSynchronousIo(flusher);
        // Given up on, it ends at once; a driver that holds it even so does not hold us.
        WaitForSingleObject(flusher, milliseconds(stallAllowance));
    }
    CloseHandle(flusher);
}

void WindowsSerialPort::cancelRead()
{
    if (!readPending_)
        return;
    CancelIoEx(handle_, &read_->overlapped);
    // The byte it may have taken before the cancel is kept; a failure shows at the next read.
    finishRead(true);
    readPending_ = false;
}

void WindowsSerialPort::closeHandle()
{
    if (!portOpen())
        return;
    readNotifier_.setEnabled(false);
    cancelRead();
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    releaseHold();
    buffer_.clear();
}

void WindowsSerialPort::releaseHold()
{
    if (hold_ != nullptr)
        CloseHandle(hold_);
    hold_ = nullptr;
}

int WindowsSerialPort::inBufferCount()
{
    if (!usable())
        return 0;
    if (buffer_.isEmpty())
        pullFromSystem();
    return buffer_.size();
}

void WindowsSerialPort::clearInBuffer()
{
    if (!usable())
        return;
    // The pending read is given up with the rest, and a new one waits for what comes next.
    cancelRead();
    PurgeComm(handle_, PURGE_RXCLEAR);
    buffer_.clear();
    startRead();
}

QByteArray WindowsSerialPort::input()
{
    return take(inputLen_);
}

QByteArray WindowsSerialPort::takeAll()
{
    return take(0);
}

QByteArray WindowsSerialPort::take(int most)
{
    const int waiting = inBufferCount();
    if (waiting == 0)
        return {};
    const int count = most > 0 ? qMin(most, waiting) : waiting;
    const QByteArray taken = buffer_.left(count);
    buffer_.remove(0, count);
    return taken;
}

void WindowsSerialPort::setReadingAhead(bool on)
{
    if (!usable() || on == readingAhead_)
        return;
    readingAhead_ = on;
    if (on) {
        readNotifier_.setEnabled(true);
        pullFromSystem();
        return;
    }
    // No read pending means no wake-ups: the bytes wait in the system for input() to take.
    readNotifier_.setEnabled(false);
    cancelRead();
}

QString WindowsSerialPort::deviceFor(int port) const
{
    const QString chosen = chosenDevices_.value(port);
    return chosen.isEmpty() ? resolver_(port) : chosen;
}

void WindowsSerialPort::setDeviceFor(int port, const QString& device)
{
    if (device.isEmpty())
        chosenDevices_.remove(port);
    else
        chosenDevices_.insert(port, device);
}

void WindowsSerialPort::closeOnFailure(const QString& reason)
{
    if (!portOpen() || lossPending_)
        return;
    lossPending_ = true;
    errorString_ = reason;
    const quint64 session = session_;
    QMetaObject::invokeMethod(
        this, [this, session] { closeLostDevice(session); }, Qt::QueuedConnection);
}

void WindowsSerialPort::closeLostDevice(quint64 session)
{
    if (session != session_ || !portOpen())
        return;
    ++session_;
    closeHandle();
    lossPending_ = false;
    emit lost(errorString_);
}

#endif
