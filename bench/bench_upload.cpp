// Upload throughput: the real upload through the real window, beside a minimal blocking client
// doing the same exchange ("l" CR, one record back) on raw termios against the same reader.
// Then what putting the file on the disk costs: the same upload with the system's flush to disk
// (fsync) skipped, beside the real one.
#include "bench_support.h"
#include "raw_client.h"
#include "support/reader_texts.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>

namespace
{
bool skipFlush = false;
} // namespace

// The program's requests to put a file on the disk pass here on their way to the system.
extern "C" int fsync(int fd)
{
    using Flush = int (*)(int);
    static const auto systemFlush = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, "fsync"));
    return skipFlush ? 0 : systemFlush(fd);
}

namespace
{

constexpr int recordCount = 10000;
constexpr int rounds = 3; // alternating, best of each: a busy machine slows one side at a time

QList<QByteArray> records()
{
    QList<QByteArray> result;
    result.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i)
        result << QByteArray::number(i).rightJustified(30, '0');
    return result;
}

double rawClientRate(SimulatedReader& reader)
{
    reader.setRecords(records());
    // The raw client reads no answer to "lr"; it takes the first one it gets for a record.
    reader.setStartAnswered(false);
    RawClient client(reader.devicePath());
    const auto start = Bench::Clock::now();
    client.send("lr\r");
    int received = 0;
    for (;;) {
        client.send("l\r");
        if (client.readReply() == "END")
            break;
        ++received;
    }
    return received / Bench::seconds(Bench::Clock::now() - start);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    WindowFixture f;
    f.prompts.savePath = folder.filePath(QStringLiteral("upload.txt"));

    bool complete = true;
    // One upload through the window into a new file; its time in seconds.
    auto upload = [&] {
        f.prompts.clear();
        // Each upload writes a new file: replacing the last one would be asked about.
        QFile::remove(*f.prompts.savePath);
        f.reader.setRecords(records());
        // The reader answers "lr", as readers do, so the upload does not wait out the silence
        // of one that does not before its first request.
        f.reader.setStartAnswered(true);
        const auto start = Bench::Clock::now();
        f.click("Command8");
        const double took = Bench::seconds(Bench::Clock::now() - start);
        complete = complete && f.prompts.texts() == QStringList{ReaderTexts::uploadComplete} &&
                   QFile(*f.prompts.savePath).size() == qint64(recordCount) * 33;
        return took;
    };

    double ours = 0, raw = 0;
    double flushed = 1e9, unflushed = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double took = upload();
        ours = std::max(ours, recordCount / took);
        flushed = std::min(flushed, took);
        raw = std::max(raw, rawClientRate(f.reader));
        skipFlush = true;
        unflushed = std::min(unflushed, upload());
        skipFlush = false;
    }
    Bench::report(complete ? "upload throughput, 10,000 x 30 chars (best)"
                           : "upload throughput (UPLOAD FAILED)",
                  ours, raw, "rec/s", ">= 0.5 x baseline");
    Bench::report("upload 10,000 records, on the disk vs not (best)", flushed * 1000,
                  unflushed * 1000, "ms", "the cost of the flush");
    return complete ? 0 : 1;
}
