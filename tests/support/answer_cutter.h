#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A TCP proxy on 127.0.0.1 between a client and a PostgreSQL server, for the moment a
// connection is lost right after the server committed: it passes every byte both ways, and
// once the client has sent the n-th simple query that is exactly "COMMIT", the server's answer
// to it is dropped and both sides of that connection are closed (or, as a server that never
// answers, kept open with nothing more passed to the client). Connections made after pass
// untouched. Serves from its own thread until the object goes.
class AnswerCutter
{
public:
    enum class After { Closed, Silent };

    // `serverPort` on 127.0.0.1; `commit` counts the COMMITs of all connections, from 1.
    AnswerCutter(int serverPort, int commit, After after = After::Closed);
    ~AnswerCutter();
    AnswerCutter(const AnswerCutter&) = delete;
    AnswerCutter& operator=(const AnswerCutter&) = delete;

    // Where clients connect; 0 when the proxy could not listen.
    int port() const { return port_; }
    // Whether an answer was cut.
    bool cut() const { return cut_; }

private:
    void serve();
    void pass(int client);

    int serverPort_;
    int commit_;
    After after_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cut_{false};
    std::atomic<int> commits_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};
