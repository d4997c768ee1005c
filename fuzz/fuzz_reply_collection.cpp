// The reply collection (ReaderExchange::getinput) on bytes from the reader. The input is:
//   two bytes   the character limit, 1 to 600 (the operations ask for 20 to 500)
//   one byte    how many bytes the port pulls in at a time, 0 to 7 (0: all it holds)
//   one byte    the silence marker
//   the rest    what the reader sends; each marker is a silence of a whole interval
// Every reply must be exactly the bytes up to the CR or the limit, no byte lost, changed or
// invented, the reply timer off again afterwards, and no box shown. Nothing is sent meanwhile,
// so an LF right after the CR that ended a reply can only end that line: it is no byte of any
// reply.
#include "fuzz_checks.h"
#include "link/reader_exchange.h"
#include "prompts/prompts.h"
#include "support/memory_serial_port.h"

#include <QCoreApplication>
#include <QTimer>

namespace
{

class NoPrompts : public Prompts
{
public:
    Answer message(const QString& text, Buttons, Icon, const QString&, Default) override
    {
        std::fprintf(stderr, "unexpected box: %s\n", qPrintable(text));
        std::abort();
    }
    std::optional<QString> saveFile(const SaveRequest&) override { std::abort(); }
    std::optional<QString> askText(const QString&, const QString&) override { std::abort(); }
};

struct Expected {
    bool complete;
    QByteArray reply;
    QByteArray left; // still waiting afterwards
    bool afterCr;    // the last byte taken was a CR
};

// What a reply is when `waiting` is all the reader has sent and silence follows.
Expected collect(const QByteArray& waiting, int limit, bool afterCr)
{
    const qsizetype begin = afterCr && waiting.startsWith('\n') ? 1 : 0;
    if (begin > 0)
        afterCr = false;
    qsizetype taken = 0;
    while (begin + taken < waiting.size() && taken < limit) {
        if (waiting[begin + taken] == '\r')
            return {true, waiting.mid(begin, taken), waiting.mid(begin + taken + 1), true};
        ++taken;
    }
    if (taken == limit)
        return {true, waiting.mid(begin, taken), waiting.mid(begin + taken), false};
    return {false, waiting.mid(begin), {}, taken > 0 ? false : afterCr};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_reply_collection";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int limit = 1 + (data[0] | data[1] << 8) % 600;
    const int pullSize = data[2] % 8;
    const char silence = static_cast<char>(data[3]);
    const QList<QByteArray> bursts = bytesOf(data + 4, size - 4).split(silence);

    MemorySerialPort port;
    port.setPullSize(pullSize);
    NoPrompts prompts;
    QTimer replyTimer;
    ReaderExchange exchange(port, prompts, replyTimer, [](int p) { return p == 1; });
    FUZZ_CHECK(exchange.opencomm());

    QByteArray waiting;
    bool afterCr = false;
    for (const QByteArray& burst : bursts) {
        port.arrive(burst);
        waiting += burst;
        // Replies are collected until one ends in silence; the next burst comes after it.
        for (;;) {
            const Expected expected = collect(waiting, limit, afterCr);
            QByteArray reply = "stale";
            // An interval of 0: a silence ends the wait at the next pass of the event loop.
            const bool complete = exchange.getinput(reply, limit, 0);
            FUZZ_CHECK(complete == expected.complete);
            FUZZ_CHECK(reply == expected.reply);
            FUZZ_CHECK(!replyTimer.isActive());
            waiting = expected.left;
            afterCr = expected.afterCr;
            FUZZ_CHECK(port.waiting() == waiting.size());
            if (!complete)
                break;
        }
    }
    FUZZ_CHECK(port.written().isEmpty());
    exchange.closecomm();
    return 0;
}
