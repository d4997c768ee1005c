// zr-reader --metrics: a collect's and a check-clock's figures in the Prometheus text format,
// whatever the run's outcome; the clock read after the records; a file that cannot be written
// costs no record. The real node exporter, started here on a loopback port of its own with its
// text-file collector alone, is scraped over HTTP after each run; promtool lints every file.
#include "cli/metrics_text.h"
#include "support/collect_texts.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "support/program_run.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ReaderTexts;
using namespace CollectTexts;

namespace
{

// One sample of a text in the exposition format; label values kept escaped, as written.
struct Sample {
    // Ends at the first '{' or space of the line, so it holds the metric's name without its
    // labels.
    QByteArray name;
    // Kept in escaped form, so an expected label must go through MetricsText::labelValue first if
    // it can hold a quote, a backslash, a line feed or a byte above 127.
    QMap<QByteArray, QByteArray> labels;
    // Everything after the labels, as text: the tests compare spelling, so "5" and "5.0" would
    // differ.
    QByteArray value;
};

// A small reader for well-formed text, without error reporting: it trusts the quotes, '=' signs
// and braces to be in place. fileSamples therefore runs promtool over a file before handing it
// here. A line such as a{port="1",command="collect"} 5 gives the name a, two labels and the value
// 5.
QList<Sample> samplesOf(const QByteArray& text)
{
    QList<Sample> samples;
    for (const QByteArray& line : text.split('\n')) {
        // The HELP and TYPE lines start with '#' and carry no sample; the last line feed of a text
        // leaves an empty piece after the split.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        Sample sample;
        qsizetype at = 0;
        // A sample without labels has a space after its name, one with labels a brace; stopping at
        // either serves both.
        while (at < line.size() && line.at(at) != '{' && line.at(at) != ' ')
            ++at;
        sample.name = line.left(at);
        if (at < line.size() && line.at(at) == '{') {
            ++at;
            while (at < line.size() && line.at(at) != '}') {
                const qsizetype equals = line.indexOf('=', at);
                const QByteArray label = line.mid(at, equals - at);
                QByteArray value;
                // Starting at equals + 2 steps over the '=' and the opening quote; the loop ends
                // on the closing quote, where the code below expects to stand.
                for (at = equals + 2; at < line.size() && line.at(at) != '"'; ++at) {
                    // Takes the backslash and moves on, so the character it escapes is added below
                    // without being tested. A \" inside a value thus does not end it, and a brace
                    // or comma between the quotes is plain text too.
                    if (line.at(at) == '\\')
                        value += line.at(at++);
                    value += line.at(at);
                }
                sample.labels.insert(label, value);
                // From the closing quote, two steps pass a comma to the next label's name; one
                // step lands on the closing brace, which ends the outer loop.
                at += line.at(at + 1) == ',' ? 2 : 1;
            }
            ++at;
        }
        sample.value = line.mid(at).trimmed();
        samples << sample;
    }
    return samples;
}

// The value of the one sample named so whose labels include `labels`; "<absent>" when there is
// none, "<several>" when there are more.
QByteArray valueOf(const QList<Sample>& samples, const QByteArray& name,
                   const QMap<QByteArray, QByteArray>& labels = {})
{
    // Gathers every match before deciding, so that a series found twice shows up as "<several>"
    // instead of passing on its first value.
    QByteArrayList found;
    for (const Sample& sample : samples) {
        bool match = sample.name == name;
        for (auto it = labels.cbegin(); match && it != labels.cend(); ++it)
            match = sample.labels.value(it.key(), "<none>") == it.value();
        if (match)
            found << sample.value;
    }
    if (found.isEmpty())
        return "<absent>";
    return found.size() == 1 ? found.constFirst() : QByteArray("<several>");
}

// Seconds since the epoch as the files give them.
QByteArray seconds(const QDateTime& time)
{
    // Three decimals keep the milliseconds: 1500 ms gives "1.500". The comparison with the file is
    // by text, so the number of decimals matters as much as the value.
    return QByteArray::number(double(time.toMSecsSinceEpoch()) / 1000.0, 'f', 3);
}

// What promtool's linter says about a text: nothing, for every file zr-reader writes.
QByteArray lintOf(const QByteArray& text)
{
    QProcess promtool;
    // Complaints may come on either channel; merged, a single readAll gets them all.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    if (!promtool.waitForStarted())
        return "promtool did not start";
    promtool.write(text);
    // promtool reads its standard input to the end, so without this it would go on waiting for
    // more text.
    promtool.closeWriteChannel();
    promtool.waitForFinished(30000);
    const QByteArray said = promtool.readAll();
    // Only exit code 0 passes on what was printed, and an empty result means nothing to report.
    // Any other code gives a non-empty text even if promtool printed nothing, so callers need only
    // test for emptiness.
    return promtool.exitCode() == 0 ? said : "status " + QByteArray::number(promtool.exitCode());
}

// A metrics file's samples, once promtool found nothing to say about it.
QList<Sample> fileSamples(const QString& path)
{
    const QByteArray text = contents(path);
    const QByteArray lint = lintOf(text);
    if (!lint.isEmpty())
        qWarning().noquote() << "promtool check metrics on" << path << ":" << lint;
    // A text that fails the lint gives no samples: each valueOf on it then says "<absent>", and
    // the checks that expect a figure fail, with the warning above telling why.
    return lint.isEmpty() ? samplesOf(text) : QList<Sample>{};
}

// The device held as picocom holds it (an flock), while this lives.
struct PortHolder {
    // -1 while the device is not held, whether it could not be opened or another process has the
    // lock; tests check this before relying on the holder.
    int descriptor = -1;
    explicit PortHolder(const QString& device)
        : descriptor(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY))
    {
        // LOCK_NB makes a device that is already locked fail at once; without it the test would
        // block until the other holder let go.
        if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            ::close(descriptor);
            // Marks the lock as not obtained and keeps the destructor from closing the same
            // descriptor a second time.
            descriptor = -1;
        }
    }
    // Closing the descriptor also drops the flock, so the device is free again at the end of the
    // holder's scope.
    ~PortHolder()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    // A copy would close the same descriptor again, and the first of the two to go would release
    // the lock under the other.
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
};

// The process's umask for a while: the nightly unit's UMask=0077.
struct Umask {
    // umask() returns the mask it replaces, which is the one way to learn it here. The destructor
    // puts it back even when a failed QCOMPARE returns early from the test, so later tests do not
    // inherit the strict mask.
    mode_t before;
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
};

// Handed to the reader in differing numbers, so that the counts of new and of held records can be
// told apart: two and then three records make 1 new and 3 held.
const QByteArray recordA = "REC A", recordB = "REC B", recordC = "REC C";

} // namespace

// Tests built on CommandLine run against the fixed operationPcTime and compare exact figures.
// Those that use runZrReader go by the system's clock, so they compare ranges, or one run's
// figures with another's. All share one exporter process and one text-file folder.
class TestMetrics : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    // The exporter shows every metrics file that lies here, so a test removes its own at its end;
    // one left behind would appear in the scrapes of the next test.
    QTemporaryDir textFiles; // the node exporter's text-file folder
    // Started once in initTestCase and killed in cleanupTestCase, not once for each test.
    QProcess exporter;
    // In host byte order; 0 until initTestCase has read the number from the exporter's log, so
    // scrape() is of use only after that.
    quint16 exporterPort = 0;

    QString freshPath(const QString& name)
    {
        // Counts across all tests and data rows, so two calls with the same name still differ, as
        // in "1-collect" and "3-collect". The path is only named here, not created.
        static int made = 0;
        return scratch.filePath(QStringLiteral("%1-%2").arg(++made).arg(name));
    }

    // What the node exporter shows at /metrics right now: an HTTP/1.0 GET, read to its end.
    QList<Sample> scrape()
    {
        // Each failure ends in an empty list, which valueOf reports as "<absent>", so callers need
        // no separate error check. There is no return between opening and closing the socket,
        // apart from the one for a socket that was not opened.
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return {};
        // Ten seconds for a read: an exporter that accepts the connection but sends nothing ends
        // the loop below instead of hanging the test.
        const timeval timeout{10, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(exporterPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QByteArray response;
        // With HTTP/1.0 the server closes the connection after its answer and does not send the
        // body in chunks, so the end of the stream is the end of the text.
        const QByteArray request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::write(socket, request.constData(), size_t(request.size())) == request.size()) {
            char buffer[65536];
            ssize_t got = 0;
            // One read may bring just a part of the answer. The loop ends on 0, when the server
            // has closed, and on -1, for an error or the timeout.
            while ((got = ::read(socket, buffer, sizeof buffer)) > 0)
                response.append(buffer, got);
        }
        ::close(socket);
        // The blank line between headers and body; -1 if the answer broke off before it.
        const qsizetype body = response.indexOf("\r\n\r\n");
        if (!response.startsWith("HTTP/1.0 200") || body < 0) {
            qWarning() << "the node exporter answered" << response.left(200);
            return {};
        }
        // The 4 skips the two CR LF pairs themselves, so that the body starts at its first
        // character.
        return samplesOf(response.mid(body + 4));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid() && textFiles.isValid());
        // Port 0: the system picks a free one, which the exporter then names.
        exporter.setReadChannel(QProcess::StandardError);
        // With the default collectors off, the page holds little besides the text files' samples,
        // and the result does not depend on the machine's own figures.
        exporter.start(QStringLiteral("prometheus-node-exporter"),
                       {"--web.listen-address=127.0.0.1:0", "--collector.disable-defaults",
                        "--collector.textfile",
                        "--collector.textfile.directory=" + textFiles.path()});
        QVERIFY2(exporter.waitForStarted(), "prometheus-node-exporter did not start");
        // The exporter logs the address it got; the captured digits are the port. The dots are
        // escaped so that they match only dots.
        const QRegularExpression listening(
            QStringLiteral("msg=\"Listening on\" address=127\\.0\\.0\\.1:(\\d+)"));
        QByteArray log;
        QRegularExpressionMatch match;
        // The log may arrive in several reads, so all the text so far is matched again after each
        // one. The first pass has an empty log and goes straight to waiting; 20 s without output
        // fails the test and shows the log.
        while (!(match = listening.match(QString::fromUtf8(log))).hasMatch()) {
            QVERIFY2(exporter.waitForReadyRead(20000), log.constData());
            log += exporter.readAllStandardError();
        }
        exporterPort = quint16(match.captured(1).toUInt());
    }

    void cleanupTestCase()
    {
        // kill() only asks for the end; the wait makes sure that the process is gone before its
        // QProcess and its folder are destroyed.
        exporter.kill();
        exporter.waitForFinished();
    }

    // The reader's bytes are Latin-1, the format's labels UTF-8 with three escapes.
    void labelValues_data()
    {
        QTest::addColumn<QByteArray>("readerBytes");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("plain") << QByteArray("ZR READER V3.0") << QByteArray("ZR READER V3.0");
        QTest::newRow("double quote") << QByteArray("A\"B") << QByteArray("A\\\"B");
        QTest::newRow("backslash") << QByteArray("A\\B\\") << QByteArray("A\\\\B\\\\");
        // A raw line feed would end the sample's line in the file, so it becomes two characters, a
        // backslash and an n.
        QTest::newRow("line feed") << QByteArray("A\nB") << QByteArray("A\\nB");
        // The reader's two bytes, backslash and n, become three. Were the backslash not doubled,
        // this row and the one above would give the same label.
        QTest::newRow("escape-like text stays text") << QByteArray("\\n") << QByteArray("\\\\n");
        QTest::newRow("other control bytes as they are")
            << QByteArray("\x01\t\x7f", 3) << QByteArray("\x01\t\x7f", 3);
        // The length is given because a QByteArray made from a plain literal would stop at the NUL
        // and hold just "A".
        QTest::newRow("NUL") << QByteArray("A\0B", 3) << QByteArray("A\0B", 3);
        // Each of these Latin-1 bytes becomes two UTF-8 bytes: E9 gives C3 A9, 80 gives C2 80 and
        // FF gives C3 BF.
        QTest::newRow("bytes above 127 as their characters")
            << QByteArray("\xe9\x80\xff") << QByteArray("\xc3\xa9\xc2\x80\xc3\xbf");
    }
    void labelValues()
    {
        QFETCH(QByteArray, readerBytes);
        QFETCH(QByteArray, label);
        QCOMPARE(MetricsText::labelValue(readerBytes), label);
    }

    // A collect's figures: its outcome, the records, the reader, and its clock read once after
    // the records ("cl" included), never set. The file is readable by all whatever the umask.
    void collectFigures_data()
    {
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QByteArray>("clock"); // "": the reader does not answer "t"
        QTest::addColumn<QByteArray>("offset");
        // The clock is written yyMMddHHmmss. The PC's time is 18:49:55 and the reader's 18:50:00,
        // so the offset is reader minus PC, 5; a reader that is behind gives a negative one.
        QTest::newRow("records, the clock ahead") << QList<QByteArray>{recordA, recordB} << false
                                                  << QByteArray("261216185000") << QByteArray("5");
        QTest::newRow("--clear: the clock after cl")
            << QList<QByteArray>{recordA, recordB, recordC} << true << QByteArray("261216184955")
            << QByteArray("0");
        QTest::newRow("none held, the clock an hour behind")
            << QList<QByteArray>{} << false << QByteArray("261216174955") << QByteArray("-3600");
        // The month is 13, so no offset can be worked out, but the run still ends with status
        // done.
        QTest::newRow("a clock that is no date: no offset, the records taken")
            << QList<QByteArray>{recordA} << false << QByteArray("261316184955")
            << QByteArray("<absent>");
        QTest::newRow("no answer to t: no offset, the records taken")
            << QList<QByteArray>{recordA} << false << QByteArray() << QByteArray("<absent>");
    }
    void collectFigures()
    {
        QFETCH(QList<QByteArray>, records);
        QFETCH(bool, clear);
        QFETCH(QByteArray, clock);
        QFETCH(QByteArray, offset);
        // Under this mask a file created in the ordinary way ends up readable by its owner alone,
        // so the mode check further down fails unless the program sets the mode itself. It has to
        // stand before the run.
        const Umask unitUmask(0077);
        CommandLine line;
        line.reader.setRecords(records);
        if (clock.isEmpty())
            line.reader.setReply("t", {});
        else
            line.reader.setClock(clock);
        const QString folder = freshPath("collect");
        const QString metrics = freshPath("zr.prom");
        QStringList arguments{"collect", folder, "--metrics", metrics};
        if (clear)
            arguments << "--clear";
        line.run(arguments);
        QCOMPARE(line.status, ExitStatus::done);
        QCOMPARE(line.errors.data(), QByteArray());
        const QString dayFile =
            QDir(folder).filePath(operationPcTime.date().toString("yyyy-MM-dd") + ".txt");
        QCOMPARE(line.out.data(), printed(records.size(), records.size(), dayFile));
        const QByteArray sent = wire(records.size(), clear, true);
        QCOMPARE(settledWire(line.reader, int(sent.size())), sent);

        struct stat status {
        };
        QCOMPARE(::stat(QFile::encodeName(metrics).constData(), &status), 0);
        // The mask drops the file type from st_mode and leaves the permission bits with the set-id
        // and sticky ones.
        QCOMPARE(status.st_mode & 07777, mode_t(0644));
        const QList<Sample> samples = fileSamples(metrics);
        // No --port is passed in this test, and the samples carry port "1" all the same.
        const QMap<QByteArray, QByteArray> port{{"port", "1"}};
        const QByteArray ended = seconds(operationPcTime);
        QCOMPARE(valueOf(samples, "zr_reader_collect_last_run_timestamp_seconds", port), ended);
        // The same as the last run's time, because this run succeeded; the two part only after a
        // failure.
        QCOMPARE(valueOf(samples, "zr_reader_collect_last_success_timestamp_seconds", port), ended);
        QCOMPARE(valueOf(samples, "zr_reader_collect_exit_status", port), "0");
        QCOMPARE(valueOf(samples, "zr_reader_collect_new_records", port),
                 QByteArray::number(records.size()));
        // The held count is of what the reader had when it was read, so the --clear row expects 3
        // here although the reader has been emptied since. In a fresh folder every held record is
        // also new.
        QCOMPARE(valueOf(samples, "zr_reader_records_held", port),
                 QByteArray::number(records.size()));
        QCOMPARE(valueOf(samples, "zr_reader_clock_offset_seconds",
                         {{"port", "1"}, {"command", "collect"}}),
                 offset);
        QCOMPARE(valueOf(samples, "zr_reader_info",
                         {{"port", "1"},
                          {"identification", identificationLine},
                          {"id1", "ID001"},
                          {"id2", "ID002"}}),
                 "1");
        // Five samples with the port alone, the info sample and, if the clock could be read, the
        // offset. A series added to the file or written twice changes the count.
        QCOMPARE(samples.size(), offset == "<absent>" ? 6 : 7);
    }

    // A failed run says so and keeps the time of the last success, read back from the file it
    // replaces; what it did not learn is left out.
    void lastSuccessKeptThroughFailures()
    {
        // One reader, folder and metrics file serve all five runs, since each run reads the last
        // success from the file that the previous run left. The order of the runs is therefore
        // part of the test.
        CommandLine line;
        const QString folder = freshPath("collect");
        const QString metrics = freshPath("zr.prom");
        const QMap<QByteArray, QByteArray> port{{"port", "1"}};
        // How a run ends: the reader answers, or not, or the user stops it before its records.
        enum class Run { answered, silent, stopped };
        auto runAt = [&](int minutes, Run how) {
            line.reader.setSilent(how == Run::silent);
            // The lambda takes its values by copy: it stays stored in the CommandLine after runAt
            // has returned, when references to the parameters would dangle.
            line.starting = [minutes, how](ReaderCommand& started) {
                // Moves the PC's time for each run, so that a timestamp tells which run it came
                // from.
                started.setPcClock([minutes] { return operationPcTime.addSecs(60 * minutes); });
                if (how == Run::stopped)
                    started.requestStop();
            };
            line.run({"collect", folder, "--metrics", metrics});
            return fileSamples(metrics);
        };
        struct Expected {
            int minutes;
            Run how;
            int status;
            int lastSuccess; // minutes after operationPcTime; -1: never
            const char* held;
        };
        // The first run has no earlier file and so no success to keep. The success at minute 10
        // must survive the failure at 20 and the stop at 30, two rewrites of the file, until
        // minute 40 replaces it.
        const Expected runs[] = {
            {0, Run::silent, ExitStatus::readerFailed, -1, "<absent>"},
            {10, Run::answered, ExitStatus::done, 10, "3"},
            {20, Run::silent, ExitStatus::readerFailed, 10, "<absent>"},
            {30, Run::stopped, ExitStatus::interrupted, 10, "<absent>"},
            {40, Run::answered, ExitStatus::done, 40, "3"},
        };
        for (const Expected& run : runs) {
            const QList<Sample> samples = runAt(run.minutes, run.how);
            // These runs are a loop and not data rows, so the message has to name the one that
            // failed.
            const QByteArray where = "the run at minute " + QByteArray::number(run.minutes);
            QVERIFY2(line.status == run.status, where);
            QVERIFY2(valueOf(samples, "zr_reader_collect_exit_status", port) ==
                         QByteArray::number(run.status),
                     where);
            QVERIFY2(valueOf(samples, "zr_reader_collect_last_run_timestamp_seconds", port) ==
                         seconds(operationPcTime.addSecs(60 * run.minutes)),
                     where);
            // Before any success the sample is there with the value 0 rather than left out.
            const QByteArray success = run.lastSuccess < 0
                                           ? QByteArray("0")
                                           : seconds(operationPcTime.addSecs(60 * run.lastSuccess));
            QVERIFY2(valueOf(samples, "zr_reader_collect_last_success_timestamp_seconds", port) ==
                         success,
                     where);
            QVERIFY2(valueOf(samples, "zr_reader_records_held", port) == run.held, where);
            // Tests both directions at once: a silent reader must give no info sample, and the
            // other runs must give one. That includes the stopped run, which has learned the
            // identification but no record count.
            QVERIFY2((valueOf(samples, "zr_reader_info", port) == "1") == (run.how != Run::silent),
                     where);
        }
        // The new records of the second success only: the failures took nothing.
        QCOMPARE(line.out.data(), printed(0, 3, QString()));
    }

    // A metrics file that cannot be written costs no record: the collect is done and saved
    // first, the status tells the metrics are missing; a run that failed keeps its own status.
    void metricsNotWritten_data()
    {
        QTest::addColumn<QString>("where"); // a path under a fresh folder
        QTest::addColumn<bool>("readerAnswers");
        QTest::addColumn<int>("status");
        // Nothing in this test creates "missing", so the path has no parent folder to hold the
        // file.
        QTest::newRow("a folder that does not exist")
            << "missing/zr.prom" << true << ExitStatus::metricsFailed;
        QTest::newRow("a file in place of the folder")
            << "file/zr.prom" << true << ExitStatus::metricsFailed;
        QTest::newRow("a failed run keeps its status")
            << "missing/zr.prom" << false << ExitStatus::readerFailed;
    }
    void metricsNotWritten()
    {
        QFETCH(QString, where);
        QFETCH(bool, readerAnswers);
        QFETCH(int, status);
        const QString base = freshPath("metrics");
        // mkpath also makes the base folder, which the plain file below needs.
        QVERIFY(QDir().mkpath(base + "/folder"));
        QFile file(base + "/file");
        // An empty file that stands where the second row's path expects a folder.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString metrics = base + '/' + where;

        CommandLine line;
        line.reader.setSilent(!readerAnswers);
        const QString folder = freshPath("collect");
        line.run({"collect", folder, "--metrics", metrics});
        QCOMPARE(line.status, status);
        const QByteArray told = "Cannot write the metrics to " + metrics.toLocal8Bit() + '\n';
        // Looks for the line within the errors instead of comparing the whole, as a run that
        // failed for another reason may have more to say.
        QVERIFY2(line.errors.data().contains(told), line.errors.data());
        // A silent reader gave no records, so there is no day file to compare.
        if (!readerAnswers)
            return;
        const QString dayFile =
            QDir(folder).filePath(operationPcTime.date().toString("yyyy-MM-dd") + ".txt");
        QCOMPARE(line.out.data(), printed(3, 3, dayFile));
        QCOMPARE(contents(dayFile), fileFor(operationRecords));
        // Taken and remembered: the next collect finds nothing new.
        line.run({"collect", folder});
        QCOMPARE(line.status, ExitStatus::done);
        // 0 new of 3 held: the first run remembered its records even though its metrics were not
        // written.
        QCOMPARE(line.out.data(), printed(0, 3, dayFile));
    }

    // check-clock's figures: its status, the offset and the tolerance it allowed, one series
    // per port; its wire is check-clock's own.
    void checkClockFigures_data()
    {
        QTest::addColumn<bool>("readerAnswers");
        QTest::addColumn<QByteArray>("clock");
        QTest::addColumn<QStringList>("tolerance");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("offset");
        QTest::addColumn<QByteArray>("allowed");
        // Without --tolerance the allowed difference shows as 2 seconds.
        QTest::newRow("on time") << true << QByteArray("261216184955") << QStringList()
                                 << ExitStatus::done << QByteArray("0") << QByteArray("2");
        // The reader answers here; the status comes from 3 s being more than the 2 allowed. The
        // offset is still written, and the next row passes with the same clock because 5 are
        // allowed.
        QTest::newRow("3 s ahead")
            << true << QByteArray("261216184958") << QStringList() << ExitStatus::readerFailed
            << QByteArray("3") << QByteArray("2");
        QTest::newRow("3 s ahead, 5 allowed")
            << true << QByteArray("261216184958") << QStringList{"--tolerance", "5"}
            << ExitStatus::done << QByteArray("3") << QByteArray("5");
        // The tolerance comes from the command line, so it is written even when no offset was
        // learned, and a tolerance of 0 shows as "0" and not as absent.
        QTest::newRow("no reader")
            << false << QByteArray("261216184955") << QStringList{"--tolerance", "0"}
            << ExitStatus::readerFailed << QByteArray("<absent>") << QByteArray("0");
    }
    void checkClockFigures()
    {
        QFETCH(bool, readerAnswers);
        QFETCH(QByteArray, clock);
        QFETCH(QStringList, tolerance);
        QFETCH(int, status);
        QFETCH(QByteArray, offset);
        QFETCH(QByteArray, allowed);
        CommandLine line;
        line.reader.setClock(clock);
        line.reader.setSilent(!readerAnswers);
        const QString metrics = freshPath("clock.prom");
        // The extra arguments go last; for an empty list the command stays as it is.
        line.run(QStringList{"--port", "1", "check-clock", "--metrics", metrics} + tolerance);
        QCOMPARE(line.status, status);
        // The identification and the clock are asked for and nothing else, 4 bytes in all.
        if (readerAnswers)
            QCOMPARE(settledWire(line.reader, 4), QByteArray("V\rt\r"));
        const QList<Sample> samples = fileSamples(metrics);
        const QMap<QByteArray, QByteArray> port{{"port", "1"}};
        QCOMPARE(valueOf(samples, "zr_reader_clock_check_last_run_timestamp_seconds", port),
                 seconds(operationPcTime));
        QCOMPARE(valueOf(samples, "zr_reader_clock_check_exit_status", port),
                 QByteArray::number(status));
        // The collect writes the same metric name, so the command label is what keeps the two
        // series apart.
        QCOMPARE(valueOf(samples, "zr_reader_clock_offset_seconds",
                         {{"port", "1"}, {"command", "check-clock"}}),
                 offset);
        QCOMPARE(valueOf(samples, "zr_reader_clock_tolerance_seconds", port), allowed);
    }

    // The real node exporter, after a success, a busy port and a success with new records,
    // shows each run's figures; a check-clock beside them; never a scrape error.
    void nodeExporterShowsEachRun()
    {
        SimulatedReader reader;
        reader.setRecords({recordA, recordB});
        // An hour ahead of the PC: the offset seen is an hour, less the seconds the test takes.
        reader.setClock(
            QDateTime::currentDateTime().addSecs(3600).toString("yyMMddHHmmss").toLatin1());
        const QString device = reader.devicePath();
        const QString folder = freshPath("collect");
        // The text-file collector reads only files whose names end in .prom.
        const QString metrics = textFiles.filePath(QStringLiteral("zr-reader-1.prom"));
        // Here the port label is the device's path, so it goes through the same escaping as the
        // program's own labels.
        const QMap<QByteArray, QByteArray> port{{"port", MetricsText::labelValue(device)}};
        const QStringList collect{"--port", device, "collect", folder, "--metrics", metrics};
        // Accepts 3301 to 3600, which leaves the test just under five minutes. The reader's clock
        // was set without fractions of a second, so the offset does not exceed the hour.
        // "<absent>" converts to 0 and fails.
        auto offsetNear = [](const QByteArray& value) {
            const int seconds = value.toInt();
            return seconds > 3600 - 300 && seconds <= 3600;
        };

        ProgramRun collected = runZrReader(collect);
        QVERIFY2(collected.status == ExitStatus::done, collected.errors.constData());
        QCOMPARE(lintOf(contents(metrics)), QByteArray());
        QList<Sample> shown = scrape();
        QCOMPARE(valueOf(shown, "node_textfile_scrape_error"), "0");
        QCOMPARE(valueOf(shown, "zr_reader_collect_exit_status", port), "0");
        QCOMPARE(valueOf(shown, "zr_reader_collect_new_records", port), "2");
        QCOMPARE(valueOf(shown, "zr_reader_records_held", port), "2");
        // Kept as the exporter printed it, so that the equality checks after later runs compare
        // two texts by the same writer.
        const QByteArray firstSuccess =
            valueOf(shown, "zr_reader_collect_last_success_timestamp_seconds", port);
        QCOMPARE(valueOf(shown, "zr_reader_collect_last_run_timestamp_seconds", port),
                 firstSuccess);
        // Asking by port alone works while the collect's file is the only one in the folder; once
        // check-clock's lies beside it, this query would give "<several>".
        QVERIFY2(offsetNear(valueOf(shown, "zr_reader_clock_offset_seconds", port)),
                 valueOf(shown, "zr_reader_clock_offset_seconds", port));
        QCOMPARE(
            valueOf(shown, "zr_reader_info",
                    {{"identification", identificationLine}, {"id1", "ID001"}, {"id2", "ID002"}}),
            "1");

        {
            // The braces matter: the lock must be gone before the third collect, which needs the
            // port.
            const PortHolder holder(device);
            QVERIFY(holder.descriptor >= 0);
            collected = runZrReader(collect);
            QVERIFY2(collected.status == ExitStatus::portUnavailable, collected.errors.constData());
        }
        QCOMPARE(lintOf(contents(metrics)), QByteArray());
        shown = scrape();
        QCOMPARE(valueOf(shown, "node_textfile_scrape_error"), "0");
        QCOMPARE(valueOf(shown, "zr_reader_collect_exit_status", port), "3");
        QCOMPARE(valueOf(shown, "zr_reader_collect_last_success_timestamp_seconds", port),
                 firstSuccess);
        // Compared as numbers, and equality is allowed: the failed run must not be dated before
        // the success, while the success's own time stays as it was.
        QVERIFY(valueOf(shown, "zr_reader_collect_last_run_timestamp_seconds", port).toDouble() >=
                firstSuccess.toDouble());
        // A failed run writes 0 new records, but leaves out the held count and the offset, so the
        // figures of the earlier success are not shown as if they were current.
        QCOMPARE(valueOf(shown, "zr_reader_collect_new_records", port), "0");
        QCOMPARE(valueOf(shown, "zr_reader_records_held", port), "<absent>");
        QCOMPARE(valueOf(shown, "zr_reader_clock_offset_seconds", port), "<absent>");

        // The first two are already in the folder's memory from the first collect, so the next one
        // finds 1 new and 3 held.
        reader.setRecords({recordA, recordB, recordC});
        collected = runZrReader(collect);
        QVERIFY2(collected.status == ExitStatus::done, collected.errors.constData());
        QCOMPARE(lintOf(contents(metrics)), QByteArray());
        shown = scrape();
        QCOMPARE(valueOf(shown, "node_textfile_scrape_error"), "0");
        QCOMPARE(valueOf(shown, "zr_reader_collect_exit_status", port), "0");
        QCOMPARE(valueOf(shown, "zr_reader_collect_new_records", port), "1");
        QCOMPARE(valueOf(shown, "zr_reader_records_held", port), "3");
        const QByteArray secondSuccess =
            valueOf(shown, "zr_reader_collect_last_success_timestamp_seconds", port);
        QVERIFY(secondSuccess.toDouble() > firstSuccess.toDouble());
        QCOMPARE(valueOf(shown, "zr_reader_collect_last_run_timestamp_seconds", port),
                 secondSuccess);
        QVERIFY(offsetNear(valueOf(shown, "zr_reader_clock_offset_seconds", port)));

        // check-clock's file beside the collect's: the offset family in both, told apart.
        const QString clockMetrics = textFiles.filePath(QStringLiteral("zr-clock-1.prom"));
        const ProgramRun clockChecked =
            runZrReader({"--port", device, "check-clock", "--metrics", clockMetrics});
        // The expected outcome: the clock is about an hour ahead, far beyond the default
        // tolerance. The reader itself answers.
        QVERIFY2(clockChecked.status == ExitStatus::readerFailed, clockChecked.errors.constData());
        QCOMPARE(lintOf(contents(clockMetrics)), QByteArray());
        shown = scrape();
        QCOMPARE(valueOf(shown, "node_textfile_scrape_error"), "0");
        QCOMPARE(valueOf(shown, "zr_reader_clock_check_exit_status", port), "1");
        QMap<QByteArray, QByteArray> checked = port;
        checked.insert("command", "check-clock");
        QVERIFY(offsetNear(valueOf(shown, "zr_reader_clock_offset_seconds", checked)));
        // insert() replaces the command set above, so the same map now asks for the collect's
        // series, which check-clock's run must have left in place.
        checked.insert("command", "collect");
        QVERIFY(offsetNear(valueOf(shown, "zr_reader_clock_offset_seconds", checked)));
        QVERIFY(QFile::remove(clockMetrics));
        QVERIFY(QFile::remove(metrics));
    }

    // Any byte a reader may send in its identification and identifiers gives a file that the
    // node exporter reads, the label as the reader sent it.
    void nodeExporterReadsAnyIdentification()
    {
        SimulatedReader reader;
        // Holds each character that needs escaping or recoding: quotes, a backslash, control
        // bytes, bytes above 127, and a backslash followed by n as ordinary text.
        const QByteArray identification("ZR \"V3\" \\ \x01\t\xe9\xff\x80 \\n end");
        // The literal spells nine bytes; the length of 10 also takes its closing NUL, which
        // becomes the last byte of the second identifier. The line feed is the first byte of that
        // one.
        const QByteArray identifiers("\"I\\D\xe9\n\"\\\xff", 10);
        reader.setIdentification(identification);
        reader.setIdentifiers(identifiers);
        const QString metrics = textFiles.filePath(QStringLiteral("zr-reader-odd.prom"));
        const ProgramRun collected =
            runZrReader({"collect", freshPath("collect"), "--metrics", metrics}, onTheLine(reader));
        QVERIFY2(collected.status == ExitStatus::done, collected.errors.constData());
        QCOMPARE(lintOf(contents(metrics)), QByteArray());
        const QList<Sample> shown = scrape();
        QCOMPARE(valueOf(shown, "node_textfile_scrape_error"), "0");
        // The ten bytes are two identifiers of five each. samplesOf leaves labels escaped, so the
        // expected ones are escaped too.
        QCOMPARE(valueOf(shown, "zr_reader_info",
                         {{"identification", MetricsText::labelValue(identification)},
                          {"id1", MetricsText::labelValue(identifiers.left(5))},
                          {"id2", MetricsText::labelValue(identifiers.mid(5))}}),
                 "1");
        QVERIFY(QFile::remove(metrics));
    }
};

// A QCoreApplication is enough for processes and files, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
