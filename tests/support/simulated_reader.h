#pragma once

#include "reader_texts.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <termios.h>
#include <thread>

// A reader on the far end of a real pseudo-terminal. The program under test opens the slave
// side (devicePath()) through the real serial stack; this object serves the master side from
// its own thread, logs every byte it receives and answers commands as a reader does:
//   "V"                  identification line
//   "w"                  ID 1 and ID 2, ten characters
//   NUL "1"/"2" + five   stores an identifier
//   "t"                  clock, twelve digits yyMMddhhmmss
//   "+" twelve digits "1" sets the clock
//   "s"/"d"/"y" "1"/"0"  switches
//   "\" nnn f f f        storage parameters: erases records, turns the three switches off
//   "cl"                 erases records
//   "lr"                 rewinds the upload; each "l" answers the next record, then "END"
// Every answer ends with CR. Faults are set per command with setReply()/queueReply().
//
// By default the reader answers at once and the pseudo-terminal moves megabytes a second. At
// the line's pace (setLinePace) it behaves as a reader on a 9600-baud line: every byte takes
// 1/960 s each way, so a command is there only once its last byte has crossed the line, the
// reader thinks (setThinkTime, setAnswerDelay) and its answer leaves one byte at a time.
class SimulatedReader
{
public:
    // What the reader sends back to one command instead of its normal answer.
    struct Reply {
        QByteArray bytes;     // sent as given: add "\r" yourself when it should end
        int gapMs = 0;        // pause before each byte after the first
        int hangUpAfter = -1; // close the line 50 ms after this many bytes (-1: never)
        int pauseAfter = -1;  // one pause of pauseMs after this many bytes (-1: none)
        int pauseMs = 0;
        bool thenSilent = false; // answer nothing from then on, as a line that was lost
    };
    // The occurrence-th answer to a command (counted from the call that set it), made from the
    // reader's normal answer: the reader's state moves as it would (an upload's cursor, a clear).
    using AnswerMaker = std::function<Reply(const QByteArray& normalAnswer)>;

    SimulatedReader();
    ~SimulatedReader();
    SimulatedReader(const SimulatedReader&) = delete;
    SimulatedReader& operator=(const SimulatedReader&) = delete;

    // The device for the program's port 1: a link of this reader's own to the slave side, in a
    // folder of its own. Pseudo-terminal numbers are reused as soon as one closes, so a program
    // that outlives its reader must not find another reader under the old name: the link goes
    // before the line closes, and no later reader has the same path.
    QString devicePath() const { return path_; }
    // The pseudo-terminal itself (/dev/pts/N), for the few who need the system's own name.
    QString ptyPath() const { return ptyPath_; }

    // The reader keeps a descriptor of the program's end (the slave side) from the start, so
    // that the line never hangs up between a program's opens. Through it a test reaches that
    // end while a program holds it exclusive (TIOCEXCL), when opening the device again is
    // refused to all but root: the line's settings, and a descriptor to flock.
    termios lineSettings() const;
    void setLineSettings(const termios& settings);
    int programEnd() const { return slave_; }
    // Ends a program's exclusive hold as the system does at the last close of a real port. A
    // program killed with SIGKILL leaves its terminal exclusive, and since this reader's own
    // descriptor keeps the terminal open, the hold would outlive it: every later program but
    // root's would find the device busy.
    void endExclusiveUse();

    // Every byte received so far, in order.
    QByteArray received() const;
    void clearReceived();
    // When the latest bytes were received: the reader takes them the moment they arrive.
    std::chrono::steady_clock::time_point lastReceivedAt() const;
    // Blocks (without an event loop) until at least count bytes have been received.
    bool waitForReceived(int count, int timeoutMs = 5000) const;

    // Replace the answer to a command (its text without CR, e.g. "V", "w", "l") until cleared.
    void setReply(const QByteArray& command, const Reply& reply);
    void clearReply(const QByteArray& command);
    // Answer the next occurrence of the command so, once, before any setReply().
    void queueReply(const QByteArray& command, const Reply& reply);
    // Answer nothing at all.
    void setSilent(bool silent);
    void setAnswerAt(const QByteArray& command, int occurrence, const AnswerMaker& make);
    void clearAnswersAt();
    // Every byte received goes straight back (a loopback plug, a modem left in echo mode),
    // before the reader, if it answers at all, answers.
    void setEcho(bool echo);
    // Wait this long before answering a command (its text without CR), as a reader on a real
    // line does: the program's own steps right after sending run before the answer comes.
    void setAnswerDelay(const QByteArray& command, int ms);
    // Whether the commands that only store something (identifiers, clock, switches, storage
    // parameters, clear) are answered with a CR; when not, they are stored without a word.
    void setStoresAnswered(bool answered);
    // Whether "lr" is answered with a CR; by default the upload starts without a word.
    void setStartAnswered(bool answered);
    // Whether the reader's own answers end with CR LF rather than CR alone.
    void setCrLfLineEnds(bool crLf);
    // Bytes at 960 a second each way, as on the reader's 9600-baud line, or at once.
    void setLinePace(bool paced);
    // How long the reader thinks before answering any command that setAnswerDelay() leaves.
    void setThinkTime(int ms);
    // How long one byte takes on the line at its pace.
    static constexpr std::chrono::nanoseconds byteTime{std::chrono::nanoseconds(1000000000) / 960};

    // When the reader last took a command (its text without CR; the moment its CR arrived),
    // and when the last byte of its latest "END" went out: a clear's window as the reader sees
    // it, from "END" to "cl".
    std::optional<std::chrono::steady_clock::time_point> tookAt(const QByteArray& command) const;
    std::optional<std::chrono::steady_clock::time_point> endSentAt() const;
    // The "END" that went out last before the latest "cl" was taken: the upload's, not the one
    // that shows the reader empty after it.
    std::optional<std::chrono::steady_clock::time_point> endBeforeClearAt() const;
    // The upload's "END" goes out at `when`: the reader thinks before each answer to "l" as long
    // as it takes to get there, never longer than a fifth of a second (the program waits 250 ms
    // for a character), so that readers whose uploads started apart end them together.
    void endUploadAt(std::chrono::steady_clock::time_point when);

    // Bytes sent at once, unasked (as a reader logging to the line does).
    void send(const QByteArray& bytes);
    // Close the line as an unplugged cable does.
    void hangUp();
    // When the last byte of the latest answer or send() went out.
    std::chrono::steady_clock::time_point lastSentAt() const;

    // The reader's state.
    void setIdentification(const QByteArray& line);
    void setIdentifiers(const QByteArray& tenCharacters);
    QByteArray identifiers() const;
    void setClock(const QByteArray& twelveDigits);
    QByteArray clock() const;
    void setRecords(const QList<QByteArray>& records);
    QList<QByteArray> records() const;
    // Switch values as last set: '1', '0', or ' ' when never set.
    char rs232Logging() const;
    char duplicateChecking() const;
    char commaDelimited() const;
    // The six characters after the backslash of the last storage parameters command.
    QByteArray storageParameters() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    void serve();
    void handleIncoming(const QByteArray& bytes);
    void handleCommand(const QByteArray& command, TimePoint arrived);
    QByteArray normalAnswer(const QByteArray& command);
    void transmit(const Reply& reply);
    // Writes at the line's pace when it is on, at once otherwise.
    bool writeOut(const char* data, qsizetype size);
    bool writeAll(const char* data, qsizetype size);
    void closeLine();
    // Takes the device's name away, so that no program opens this line again.
    void removeLink();
    void noteSent();
    // Sleeps, but no longer than until the reader is being taken down.
    void pause(int ms);
    void pauseUntil(TimePoint when);
    int thinkToEndAt(TimePoint when, bool end) const;

    QString path_;
    QString ptyPath_;
    QByteArray folder_; // holds the link alone
    std::once_flag linkRemoved_;
    int master_ = -1;
    int slave_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable receivedGrew_;
    std::condition_variable stopRequested_;
    QByteArray received_;
    std::chrono::steady_clock::time_point lastReceivedAt_;
    QByteArray pendingLine_;
    QByteArray unhandled_; // read while writing; touched by the serving thread only
    std::deque<QByteArray> outgoing_;
    bool hangUpRequested_ = false;
    QMap<QByteArray, Reply> replies_;
    QMap<QByteArray, QList<Reply>> queued_;
    bool silent_ = false;
    bool echo_ = false;
    struct Occurrences {
        int seen = 0;
        QMap<int, AnswerMaker> makers;
    };
    QMap<QByteArray, Occurrences> answersAt_;
    std::chrono::steady_clock::time_point lastSentAt_;
    QMap<QByteArray, int> answerDelays_;
    QMap<QByteArray, TimePoint> tookAt_;
    std::optional<TimePoint> endSentAt_;
    std::optional<TimePoint> endBeforeClear_;
    std::optional<TimePoint> endUploadAt_;
    int thinkMs_ = 0;
    bool storesAnswered_ = true;
    bool startAnswered_ = false;
    bool crLf_ = false;
    std::atomic<bool> paced_{false};
    // When each direction of the line is free again; touched by the serving thread only.
    TimePoint inboundFreeAt_;
    TimePoint outboundFreeAt_;

    QByteArray identification_ = ReaderTexts::identificationLine;
    QByteArray identifiers_ = "ID001ID002";
    QByteArray clock_ = "991231235959";
    QList<QByteArray> records_;
    int uploadCursor_ = 0;
    char rs232_ = ' ', duplicate_ = ' ', comma_ = ' ';
    QByteArray storage_;
};
