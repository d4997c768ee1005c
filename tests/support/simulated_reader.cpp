#include "simulated_reader.h"

#include "link/lock_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

void makeRaw(int fd)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
}

// A reader is a device of its own: however busy the PC, it answers a command within
// microseconds of having it. The serving thread runs at a real-time priority where the system
// allows it, so that a loaded machine does not make the reader late either and a reply timeout
// in a test means the program's fault. It only ever blocks in poll() or a timed wait.
void answerAsADeviceDoes()
{
    sched_param priority{};
    priority.sched_priority = 10;
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
}

// Whether a lock file names the pseudo-terminal. A program of another test that had a terminal
// of this number closes it before it removes its lock file: a reader on the number in between
// would be refused as that program's.
bool namedByALockFile(const char* pty)
{
    const QStringList paths = LockPaths::forDevice(QString::fromLocal8Bit(pty));
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) {
        const QFileInfo file(path);
        return file.exists() || file.isSymLink();
    });
}

} // namespace

SimulatedReader::SimulatedReader()
{
    char name[256] = {};
    // A terminal that a lock file names is kept open while another is taken, so that the
    // system hands out a new number, and let go after.
    std::vector<int> passedOver;
    for (;;) {
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        if (passedOver.size() == 32 || !namedByALockFile(name))
            break;
        passedOver.insert(passedOver.end(), {master_, slave_});
    }
    for (const int end : passedOver)
        ::close(end);
    ptyPath_ = QString::fromLocal8Bit(name);
    folder_ = QFile::encodeName(QDir::tempPath()) + "/zr-reader-XXXXXX";
    if (!::mkdtemp(folder_.data()))
        throw std::runtime_error("mkdtemp failed");
    const QByteArray link = folder_ + "/line";
    if (::symlink(name, link.constData()) != 0)
        throw std::runtime_error("symlink failed");
    path_ = QFile::decodeName(link);
    // Raw on both ends: nothing echoed, nothing translated. The slave stays open here so that
    // the master never sees a hang-up between the program's opens.
    makeRaw(slave_);
    makeRaw(master_);
    // The line's ends stay with the reader: a program the test starts, inheriting them, would
    // be one more process with the device open.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    int wake[2];
    if (::pipe(wake) != 0)
        throw std::runtime_error("pipe failed");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    ::fcntl(wakeRead_, F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] { serve(); });
}

SimulatedReader::~SimulatedReader()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopRequested_.notify_all();
    const char wake = 'q';
    (void)!::write(wakeWrite_, &wake, 1);
    thread_.join();
    closeLine();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void SimulatedReader::removeLink()
{
    std::call_once(linkRemoved_, [this] {
        ::unlink(QFile::encodeName(path_).constData());
        ::rmdir(folder_.constData());
    });
}

void SimulatedReader::closeLine()
{
    // The name first: once the line is closed its number is free for another test's reader.
    removeLink();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
}

termios SimulatedReader::lineSettings() const
{
    termios settings{};
    ::tcgetattr(slave_, &settings);
    return settings;
}

void SimulatedReader::setLineSettings(const termios& settings)
{
    ::tcsetattr(slave_, TCSANOW, &settings);
}

void SimulatedReader::endExclusiveUse()
{
    ::ioctl(slave_, TIOCNXCL);
}

void SimulatedReader::serve()
{
    answerAsADeviceDoes();
    char buffer[4096];
    while (!stopping_) {
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {master_, POLLIN, 0}};
        const int count = master_ >= 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            while (::read(wakeRead_, buffer, sizeof buffer) > 0) {
            }
        }
        std::deque<QByteArray> toSend;
        bool hangUp = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            toSend.swap(outgoing_);
            hangUp = hangUpRequested_;
            hangUpRequested_ = false;
        }
        for (const QByteArray& bytes : toSend)
            writeOut(bytes.constData(), bytes.size());
        if (hangUp)
            closeLine();
        if (master_ < 0 || !(fds[1].revents & POLLIN))
            continue;
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got > 0)
            handleIncoming(QByteArray(buffer, got));
        // What arrived while an answer was being written is handled now, in order.
        while (!unhandled_.isEmpty())
            handleIncoming(std::exchange(unhandled_, QByteArray()));
    }
}

void SimulatedReader::handleIncoming(const QByteArray& bytes)
{
    // At the line's pace a byte has arrived only once it has crossed the line behind the ones
    // before it; a command is there when its CR is.
    const TimePoint readAt = std::chrono::steady_clock::now();
    const bool paced = paced_;
    QList<QPair<QByteArray, TimePoint>> commands;
    bool echo = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += bytes;
        lastReceivedAt_ = readAt;
        echo = echo_;
        for (char byte : bytes) {
            if (paced)
                inboundFreeAt_ = std::max(readAt, inboundFreeAt_) + byteTime;
            if (byte == '\r') {
                commands.append({pendingLine_, paced ? inboundFreeAt_ : readAt});
                pendingLine_.clear();
            } else {
                pendingLine_ += byte;
            }
        }
    }
    receivedGrew_.notify_all();
    // The echo is on the line before any answer.
    if (echo)
        writeOut(bytes.constData(), bytes.size());
    for (const auto& [command, arrived] : commands)
        handleCommand(command, arrived);
}

void SimulatedReader::handleCommand(const QByteArray& command, TimePoint arrived)
{
    // NUL "1"/"2" + five characters: the answer is keyed by the command without its identifier.
    const QByteArray key = command.startsWith('\0') ? command.left(2) : command;
    Reply reply;
    int thinkMs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tookAt_[key] = arrived;
        if (key == "cl")
            endBeforeClear_ = endSentAt_;
        if (silent_)
            return;
        thinkMs = answerDelays_.value(key, thinkMs_);
        auto queued = queued_.find(key);
        if (queued != queued_.end() && !queued->isEmpty()) {
            reply = queued->takeFirst();
        } else if (replies_.contains(key)) {
            reply = replies_.value(key);
        } else {
            reply.bytes = normalAnswer(command);
            if (crLf_ && reply.bytes.endsWith('\r'))
                reply.bytes += '\n';
            auto at = answersAt_.find(key);
            if (at != answersAt_.end()) {
                const AnswerMaker make = at->makers.value(++at->seen);
                if (make)
                    reply = make(reply.bytes);
            }
        }
        if (key == "l" && endUploadAt_)
            thinkMs = thinkToEndAt(*endUploadAt_, reply.bytes.startsWith("END"));
    }
    // At the line's pace the reader cannot answer a command before it has all of it.
    if (thinkMs > 0 || paced_)
        pauseUntil(arrived + std::chrono::milliseconds(thinkMs));
    transmit(reply);
    if (reply.thenSilent)
        setSilent(true);
    if (reply.bytes.startsWith("END")) {
        std::lock_guard<std::mutex> lock(mutex_);
        endSentAt_ = std::chrono::steady_clock::now();
    }
}

std::optional<std::chrono::steady_clock::time_point>
SimulatedReader::tookAt(const QByteArray& command) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = tookAt_.constFind(command);
    return at == tookAt_.constEnd() ? std::nullopt : std::optional<TimePoint>(*at);
}

std::optional<std::chrono::steady_clock::time_point> SimulatedReader::endSentAt() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return endSentAt_;
}

std::optional<std::chrono::steady_clock::time_point> SimulatedReader::endBeforeClearAt() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return endBeforeClear_;
}

void SimulatedReader::endUploadAt(std::chrono::steady_clock::time_point when)
{
    std::lock_guard<std::mutex> lock(mutex_);
    endUploadAt_ = when;
}

// Called with the mutex held, the upload's cursor past this answer.
int SimulatedReader::thinkToEndAt(TimePoint when, bool end) const
{
    using namespace std::chrono;
    // At the line's pace the answers still to send take their own time: this one, the records
    // after it and "END"; what is left beside that is shared out as thinking, so that "END" is
    // out by `when`.
    qint64 bytesLeft = 4;
    for (qsizetype i = end ? records_.size() : uploadCursor_ - 1; i < records_.size(); ++i)
        bytesLeft += records_.at(i).size() + 1;
    const auto lineTime = paced_ ? duration_cast<milliseconds>(byteTime * bytesLeft) : 0ms;
    const qint64 left = std::max<qint64>(
        0, duration_cast<milliseconds>(when - steady_clock::now() - lineTime).count());
    const qint64 answers = end ? 1 : records_.size() - uploadCursor_ + 1;
    return int(std::min<qint64>(200, left / answers));
}

// Called with the mutex held.
QByteArray SimulatedReader::normalAnswer(const QByteArray& command)
{
    const QByteArray ok = storesAnswered_ ? QByteArray("\r") : QByteArray();
    if (command == "V")
        return identification_ + '\r';
    if (command == "w")
        return identifiers_ + '\r';
    if (command == "t")
        return clock_ + '\r';
    if (command.size() == 7 && command.at(0) == '\0' && (command[1] == '1' || command[1] == '2')) {
        identifiers_.replace(command[1] == '1' ? 0 : 5, 5, command.mid(2, 5));
        return ok;
    }
    if (command.size() == 14 && command.startsWith('+')) {
        clock_ = command.mid(1, 12);
        return ok;
    }
    if (command.size() == 2 && (command[1] == '1' || command[1] == '0')) {
        char* target = command[0] == 's'   ? &rs232_
                       : command[0] == 'd' ? &duplicate_
                       : command[0] == 'y' ? &comma_
                                           : nullptr;
        if (target) {
            *target = command[1];
            return ok;
        }
    }
    if (command.size() == 7 && command.startsWith('\\')) {
        storage_ = command.mid(1);
        records_.clear();
        rs232_ = duplicate_ = comma_ = '0';
        return ok;
    }
    if (command == "cl") {
        records_.clear();
        return ok;
    }
    if (command == "lr") {
        uploadCursor_ = 0;
        return startAnswered_ ? QByteArray("\r") : QByteArray();
    }
    if (command == "l") {
        if (uploadCursor_ < records_.size())
            return records_.at(uploadCursor_++) + '\r';
        return "END\r";
    }
    return {};
}

void SimulatedReader::transmit(const Reply& reply)
{
    const QByteArray& bytes = reply.bytes;
    for (qsizetype sent = 0; sent < bytes.size() && master_ >= 0;) {
        if (reply.hangUpAfter >= 0 && sent >= reply.hangUpAfter)
            break;
        qsizetype chunk = bytes.size() - sent;
        if (reply.gapMs > 0)
            chunk = 1;
        if (reply.hangUpAfter >= 0)
            chunk = qMin<qsizetype>(chunk, reply.hangUpAfter - sent);
        if (reply.pauseAfter > sent)
            chunk = qMin<qsizetype>(chunk, reply.pauseAfter - sent);
        if (reply.gapMs > 0 && sent > 0)
            pause(reply.gapMs);
        if (reply.pauseAfter >= 0 && sent == reply.pauseAfter)
            pause(reply.pauseMs);
        if (stopping_)
            return;
        if (!writeOut(bytes.constData() + sent, chunk))
            return;
        sent += chunk;
    }
    if (reply.hangUpAfter >= 0 && master_ >= 0) {
        // A hang-up flushes what the program has not read yet; let it read what was sent.
        pause(50);
        closeLine();
    }
}

bool SimulatedReader::writeOut(const char* data, qsizetype size)
{
    if (!paced_) {
        const bool written = writeAll(data, size);
        noteSent();
        return written;
    }
    // One byte at a time, each when it has crossed the line behind the one before: on a steady
    // clock from the moment the line is free, so a late wake-up does not slow what follows.
    outboundFreeAt_ = std::max(std::chrono::steady_clock::now(), outboundFreeAt_);
    for (qsizetype i = 0; i < size; ++i) {
        outboundFreeAt_ += byteTime;
        pauseUntil(outboundFreeAt_);
        if (stopping_ || !writeAll(data + i, 1))
            return false;
        noteSent();
    }
    return true;
}

bool SimulatedReader::writeAll(const char* data, qsizetype size)
{
    while (size > 0 && master_ >= 0) {
        const ssize_t written = ::write(master_, data, size_t(size));
        if (written > 0) {
            data += written;
            size -= written;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The program has not read yet: wait for room, but keep taking what it sends.
        pollfd fds[1] = {{master_, POLLOUT | POLLIN, 0}};
        ::poll(fds, 1, 100);
        if (fds[0].revents & POLLIN) {
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0)
                unhandled_ += QByteArray(buffer, got);
        }
        if (stopping_)
            return false;
    }
    return master_ >= 0;
}

void SimulatedReader::pause(int ms)
{
    pauseUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

void SimulatedReader::pauseUntil(TimePoint when)
{
    std::unique_lock<std::mutex> lock(mutex_);
    stopRequested_.wait_until(lock, when, [this] { return stopping_.load(); });
}

void SimulatedReader::noteSent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lastSentAt_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point SimulatedReader::lastSentAt() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastSentAt_;
}

std::chrono::steady_clock::time_point SimulatedReader::lastReceivedAt() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastReceivedAt_;
}

QByteArray SimulatedReader::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void SimulatedReader::clearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

bool SimulatedReader::waitForReceived(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return receivedGrew_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return received_.size() >= count; });
}

void SimulatedReader::setReply(const QByteArray& command, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.insert(command, reply);
}

void SimulatedReader::clearReply(const QByteArray& command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.remove(command);
    queued_.remove(command);
}

void SimulatedReader::queueReply(const QByteArray& command, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[command].append(reply);
}

void SimulatedReader::setAnswerAt(const QByteArray& command, int occurrence,
                                  const AnswerMaker& make)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Occurrences& occurrences = answersAt_[command];
    occurrences.seen = 0;
    occurrences.makers.insert(occurrence, make);
}

void SimulatedReader::clearAnswersAt()
{
    std::lock_guard<std::mutex> lock(mutex_);
    answersAt_.clear();
}

void SimulatedReader::setEcho(bool echo)
{
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = echo;
}

void SimulatedReader::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void SimulatedReader::setAnswerDelay(const QByteArray& command, int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answerDelays_.insert(command, ms);
}

void SimulatedReader::setStoresAnswered(bool answered)
{
    std::lock_guard<std::mutex> lock(mutex_);
    storesAnswered_ = answered;
}

void SimulatedReader::setStartAnswered(bool answered)
{
    std::lock_guard<std::mutex> lock(mutex_);
    startAnswered_ = answered;
}

void SimulatedReader::setCrLfLineEnds(bool crLf)
{
    std::lock_guard<std::mutex> lock(mutex_);
    crLf_ = crLf;
}

void SimulatedReader::setLinePace(bool paced)
{
    paced_ = paced;
}

void SimulatedReader::setThinkTime(int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    thinkMs_ = ms;
}

void SimulatedReader::send(const QByteArray& bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outgoing_.push_back(bytes);
    }
    const char wake = 's';
    (void)!::write(wakeWrite_, &wake, 1);
}

void SimulatedReader::hangUp()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hangUpRequested_ = true;
    }
    const char wake = 'h';
    (void)!::write(wakeWrite_, &wake, 1);
}

#define LOCKED_GETTER(type, name, member)                                                          \
    type SimulatedReader::name() const                                                             \
    {                                                                                              \
        std::lock_guard<std::mutex> lock(mutex_);                                                  \
        return member;                                                                             \
    }
LOCKED_GETTER(QByteArray, identifiers, identifiers_)
LOCKED_GETTER(QByteArray, clock, clock_)
LOCKED_GETTER(QList<QByteArray>, records, records_)
LOCKED_GETTER(char, rs232Logging, rs232_)
LOCKED_GETTER(char, duplicateChecking, duplicate_)
LOCKED_GETTER(char, commaDelimited, comma_)
LOCKED_GETTER(QByteArray, storageParameters, storage_)
#undef LOCKED_GETTER

void SimulatedReader::setIdentification(const QByteArray& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    identification_ = line;
}

void SimulatedReader::setIdentifiers(const QByteArray& tenCharacters)
{
    std::lock_guard<std::mutex> lock(mutex_);
    identifiers_ = tenCharacters;
}

void SimulatedReader::setClock(const QByteArray& twelveDigits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = twelveDigits;
}

void SimulatedReader::setRecords(const QList<QByteArray>& records)
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_ = records;
    uploadCursor_ = 0;
}
