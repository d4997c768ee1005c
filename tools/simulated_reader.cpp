// zr-simulated-reader: the tests' simulated reader as a program of its own, for checks that run
// the installed zr-reader from outside a test program (scripts/verify-units runs the nightly job
// under systemd against it). Not shipped.
//
// Usage: zr-simulated-reader [--log FILE] [--pace] [RECORD...]
// Serves a reader that holds the given records on a pseudo-terminal and prints the slave's path
// on the first line of standard output (--pace: at the 9600-baud line's pace, 960 bytes a second
// each way). Then it reads commands from standard input, one a line, and answers each with one
// line once it has taken effect:
//   add TEXT     the reader reads one more record (TEXT, the rest of the line)  -> "records N"
//   records      how many records the reader holds                               -> "records N"
//   endless TEXT every "l" is answered with the record TEXT, and never with "END" -> "endless"
//   ends         the records end with "END" again                                -> "ends"
//   received     how many bytes the reader has received so far                   -> "received N"
// At the end of standard input (or SIGTERM) it writes every byte the reader received to FILE,
// as it came, and ends.
#include "support/simulated_reader.h"

#include <QByteArray>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{

QByteArray latin1(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

void answer(const SimulatedReader& reader)
{
    std::cout << "records " << reader.records().size() << std::endl;
}

bool writeLog(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        return true;
    QFile log(path);
    return log.open(QIODevice::WriteOnly | QIODevice::Truncate) && log.write(bytes) == bytes.size();
}

// SIGTERM ends the reading of standard input as its end does, so the log is still written.
void endInput(int)
{
    ::close(STDIN_FILENO);
}

} // namespace

int main(int argc, char* argv[])
{
    QString logPath;
    bool paced = false;
    QList<QByteArray> records;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--pace") == 0)
            paced = true;
        else
            records << QByteArray(argv[i]);
    }

    SimulatedReader reader;
    reader.setRecords(records);
    reader.setLinePace(paced);
    std::cout << reader.ptyPath().toStdString() << std::endl;

    struct sigaction action {
    };
    action.sa_handler = endInput;
    ::sigaction(SIGTERM, &action, nullptr);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("add ", 0) == 0) {
            QList<QByteArray> held = reader.records();
            held << latin1(line.substr(4));
            reader.setRecords(held);
            answer(reader);
        } else if (line == "records") {
            answer(reader);
        } else if (line.rfind("endless ", 0) == 0) {
            reader.setReply("l", {latin1(line.substr(8)) + '\r'});
            std::cout << "endless" << std::endl;
        } else if (line == "received") {
            std::cout << "received " << reader.received().size() << std::endl;
        } else if (line == "ends") {
            reader.clearReply("l");
            std::cout << "ends" << std::endl;
        } else {
            std::cerr << "zr-simulated-reader: unknown command: " << line << std::endl;
        }
    }
    if (!writeLog(logPath, reader.received())) {
        std::cerr << "zr-simulated-reader: cannot write " << logPath.toStdString() << std::endl;
        return 1;
    }
    return 0;
}
