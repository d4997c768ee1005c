// The upload at the pace of the reader's 9600-baud line: the real upload through the real
// window against the simulated reader at 960 bytes a second each way, thinking 10 ms before
// each answer, beside the pace the line itself allows for the same exchange: every command
// crossing the line, the reader's think time, every answer crossing back, one after another.
#include "bench_support.h"
#include "support/reader_texts.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

namespace
{

constexpr int recordCount = 300;
constexpr int recordLength = 30;
constexpr int thinkMs = 10;
constexpr int rounds = 2; // best of: a busy machine slows a run, never speeds one up

QList<QByteArray> records()
{
    QList<QByteArray> result;
    for (int i = 0; i < recordCount; ++i)
        result << QByteArray::number(i).rightJustified(recordLength, '0');
    return result;
}

// Seconds the line takes for one command and its answer.
double exchangeSeconds(qsizetype commandBytes, qsizetype answerBytes)
{
    return Bench::seconds(SimulatedReader::byteTime * (commandBytes + answerBytes)) +
           thinkMs / 1000.0;
}

// Records a second that the line allows for the whole upload: the reader check, the start
// (answered with a CR), one request per record and the one that brings "END".
double linePace()
{
    const double seconds = exchangeSeconds(2, 15) + exchangeSeconds(3, 1) +
                           recordCount * exchangeSeconds(2, recordLength + 1) +
                           exchangeSeconds(2, 4);
    return recordCount / seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    WindowFixture f;
    f.prompts.savePath = folder.filePath(QStringLiteral("upload.txt"));
    f.reader.setLinePace(true);
    f.reader.setThinkTime(thinkMs);
    f.reader.setStartAnswered(true);

    double ours = 0;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        f.prompts.clear();
        // Each round writes a new file: replacing the last one would be asked about.
        QFile::remove(*f.prompts.savePath);
        f.reader.setRecords(records());
        const auto start = Bench::Clock::now();
        f.click("Command8");
        ours = std::max(ours, recordCount / Bench::seconds(Bench::Clock::now() - start));
        complete = complete && f.prompts.texts() == QStringList{ReaderTexts::uploadComplete} &&
                   QFile(*f.prompts.savePath).size() == qint64(recordCount) * (recordLength + 3);
    }
    Bench::report(complete ? "upload at 9600 baud, 300 x 30 chars, 10 ms"
                           : "upload at 9600 baud (UPLOAD FAILED)",
                  ours, linePace(), "rec/s", ">= 0.97 x baseline");
    return complete ? 0 : 1;
}
