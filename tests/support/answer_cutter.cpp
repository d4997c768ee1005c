/*
 * One thread accepts connections and gives each a relay thread, which opens its own connection to
 * the server and copies chunks as they arrive. The relays share the COMMIT counter, so the count
 * runs across connections, while the decision to cut stays with the relay that reached the number.
 * The destructor raises stopping_, which the loops check between polls, and joins the threads.
 */
#include "answer_cutter.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The simple query "COMMIT" as the client sends it: 'Q', its length, the text and its NUL.
constexpr std::string_view commitQuery{"Q\0\0\0\x0b"
                                       "COMMIT\0",
                                       12};
// Bounds each wait in poll, so an idle loop looks at stopping_ again after about 50 ms.
constexpr int pollMs = 50;

int connectTo(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

bool writeAll(int socket, const char* data, ssize_t size)
{
    while (size > 0) {
        // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE.
        const ssize_t written = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

AnswerCutter::AnswerCutter(int serverPort, int commit, After after)
    : serverPort_(serverPort), commit_(commit), after_(after)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 here, so the system picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

AnswerCutter::~AnswerCutter()
{
    stopping_ = true;
    // Joined first: after that nothing adds to connections_, and since pass() never takes the
    // mutex, joining the relays under it cannot deadlock.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listener_);
}

void AnswerCutter::serve()
{
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, pollMs) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, client] { pass(client); });
    }
}

void AnswerCutter::pass(int client)
{
    const int server = connectTo(serverPort_);
    bool cutNext = false;
    char buffer[65536];
    while (server >= 0 && !stopping_) {
        pollfd waits[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(waits, 2, pollMs) <= 0)
            continue;
        if (waits[0].revents) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            // With commit_ 2, the first COMMIT counts 1 and passes; the second sets cutNext but is
            // still forwarded below, so the server receives it; a third counts 3 and no longer
            // matches.
            if (std::string_view(buffer, size_t(got)).find(commitQuery) != std::string_view::npos &&
                ++commits_ == commit_)
                cutNext = true;
            if (!writeAll(server, buffer, got))
                break;
        }
        if (waits[1].revents) {
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            // The server has committed and answered: the client never hears of it.
            if (cutNext) {
                cut_ = true;
                if (after_ == After::Closed)
                    break;
                // cutNext stays set, so later server bytes are read and dropped too.
                continue;
            }
            if (!writeAll(client, buffer, got))
                break;
        }
    }
    ::close(client);
    if (server >= 0)
        ::close(server);
}
