#include "termination_signals.h"

#ifdef Q_OS_UNIX
#include "descriptor.h"
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int handledSignals[] = {SIGTERM, SIGINT};

// A signal handler may do almost nothing safely: it writes one byte into a socket pair whose
// other end the event loop watches, and the request is handled from there.
int signalSockets[2] = {-1, -1};
// Written once a request came and never read: readable from then on.
int stopPipe[2] = {-1, -1};
struct sigaction previousActions[std::size(handledSignals)];

extern "C" void writeSignalByte(int number)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    // Non-blocking: a burst of signals that fills the socket loses only repeats of the request.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
    [[maybe_unused]] const ssize_t noted = ::write(stopPipe[1], &byte, 1);
    errno = savedErrno;
}

bool openSignalSockets()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        return false;
    if (!closeOnExecPipe(stopPipe)) {
        for (int& socket : signalSockets) {
            ::close(socket);
            socket = -1;
        }
        return false;
    }
    for (int socket : signalSockets)
        ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalSockets[1], F_SETFL, ::fcntl(signalSockets[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(stopPipe[1], F_SETFL, ::fcntl(stopPipe[1], F_GETFL) | O_NONBLOCK);
    return true;
}

void closeSignalSockets()
{
    for (int* pair : {signalSockets, stopPipe}) {
        for (int i = 0; i < 2; ++i) {
            ::close(pair[i]);
            pair[i] = -1;
        }
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (signalSockets[0] != -1 || !openSignalSockets())
        return;
    auto* notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::onSignal);
    notifier_ = notifier;

    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        ::sigaction(handledSignals[i], nullptr, &previousActions[i]);
        // A signal the starter chose to ignore (a background job's SIGINT) stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN)
            ::sigaction(handledSignals[i], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i)
        ::sigaction(handledSignals[i], &previousActions[i], nullptr);
    delete notifier_;
    closeSignalSockets();
}

int TerminationSignals::stopDescriptor()
{
    return stopPipe[0];
}

void TerminationSignals::onSignal()
{
    char bytes[16];
    const ssize_t count = ::read(signalSockets[0], bytes, sizeof bytes);
    if (count > 0)
        emit requested(static_cast<unsigned char>(bytes[count - 1]));
}

#elif defined(Q_OS_WIN)
#include <QWinEventNotifier>
#include <csignal>
#include <qt_windows.h>

namespace
{

// The console runs its handlers on a thread of their own: this one only sets the event that
// the event loop watches, and the request is handled from there.
HANDLE requestEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    SetEvent(requestEvent);
    return TRUE;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (requestEvent != nullptr)
        return;
    requestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (requestEvent == nullptr)
        return;
    auto* notifier = new QWinEventNotifier(requestEvent, this);
    connect(notifier, &QWinEventNotifier::activated, this, &TerminationSignals::onSignal);
    notifier_ = notifier;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    delete notifier_;
    CloseHandle(requestEvent);
    requestEvent = nullptr;
}

void TerminationSignals::onSignal()
{
    emit requested(SIGINT);
}

#else

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() = default;

int TerminationSignals::stopDescriptor()
{
    return -1;
}

void TerminationSignals::onSignal() {}

#endif
