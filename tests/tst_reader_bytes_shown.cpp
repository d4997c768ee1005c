// What zr-reader makes of the reader's own bytes: on standard error always escaped and bounded,
// so that a reader's line can neither retitle the window, clear the screen nor ring the bell;
// on standard output as they came for a script, escaped when it is a terminal.
#include "support/collect_texts.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "system/shown_path.h"

#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using Reply = SimulatedReader::Reply;
using namespace ReaderTexts;

namespace
{

// The reader's bytes that a terminal acts on, and one it shows as a letter.
const QByteArray esc = "\x1b";
const QByteArray bel = "\x07";
const QByteArray nul = QByteArray(1, '\0');
const QByteArray del = "\x7f";
const QByteArray csi = "\x9b"; // ESC [ in one byte
const QByteArray eAcute = "\xe9";
const QString eAcuteShown = QStringLiteral("\u00e9");

// A pseudo-terminal that stands for the user's screen as the program's standard output: raw,
// so that the bytes written are the bytes read.
class OutputTerminal
{
public:
    OutputTerminal()
    {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~OutputTerminal()
    {
        for (int descriptor : {master_, slave_}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }
    OutputTerminal(const OutputTerminal&) = delete;
    OutputTerminal& operator=(const OutputTerminal&) = delete;

    bool opened() const { return master_ >= 0; }
    int screenSide() const { return slave_; }

    // What reached the screen: `count` bytes, or what came of them in five seconds, and what
    // follows them within a tenth of a second (which a test then sees as too much).
    QByteArray shown(qsizetype count) const
    {
        QByteArray bytes;
        const auto nextWait = [&bytes, count] { return bytes.size() < count ? 5000 : 100; };
        for (int waitMs = nextWait(); poll(waitMs); waitMs = nextWait()) {
            char chunk[4096];
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            bytes.append(chunk, got);
        }
        return bytes;
    }

private:
    bool poll(int ms) const
    {
        pollfd ready{master_, POLLIN, 0};
        return ::poll(&ready, 1, ms) == 1 && (ready.revents & POLLIN);
    }

    int master_ = -1;
    int slave_ = -1;
};

} // namespace

class TestReaderBytesShown : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    // The clock's answer in the messages of read-clock, check-clock and set-clock; a short one
    // without its CR is used as it came after the reply interval.
    void clockAnswerEscapedInMessages_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("answer"); // to "t"
        QTest::addColumn<QString>("errors");
        const QString notADate = QStringLiteral("Reader clock is not a valid date: ");
        const QString notTaken = QStringLiteral(
            "The reader did not take the new time\rSent: 2026-12-16T18:49:55\rRead back: ");
        QTest::newRow("read-clock, the screen cleared")
            << QStringList{"read-clock"} << esc + "[2J" + esc + "[H12345678\r"
            << notADate + "\\x1B[2J\\x1B[H12345678";
        QTest::newRow("read-clock, the title set and the bell")
            << QStringList{"read-clock"} << esc + "]0;owned" + bel + "1234\r"
            << notADate + "\\x1B]0;owned\\x071234";
        QTest::newRow("read-clock, NUL and DEL")
            << QStringList{"read-clock"} << "9912" + nul + del + "31235959\r"
            << notADate + "9912\\x00\\x7F31235959";
        QTest::newRow("read-clock, a C1 control and a letter above 127")
            << QStringList{"read-clock"} << "99" + csi + "2J" + eAcute + "1235959\r"
            << notADate + "99\\x9B2J" + eAcuteShown + "1235959";
        QTest::newRow("read-clock, no CR")
            << QStringList{"read-clock"} << esc + "[2J" + bel + "991231235"
            << notADate + "\\x1B[2J\\x07991231235";
        QTest::newRow("check-clock")
            << QStringList{"check-clock"} << esc + "[2J" + del + "9912312359\r"
            << notADate + "\\x1B[2J\\x7F9912312359";
        QTest::newRow("set-clock, the read-back")
            << QStringList{"set-clock"} << esc + "]0;owned" + bel + nul + eAcute + "12\r"
            << notTaken + "\\x1B]0;owned\\x07\\x00" + eAcuteShown + "12";
    }
    void clockAnswerEscapedInMessages()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, answer);
        QFETCH(QString, errors);
        CommandLine line;
        line.reader.setReply("t", Reply{answer});
        line.run(arguments);
        QCOMPARE(line.errors.data(), consoleLines(errors));
        QCOMPARE(line.out.data(), QByteArray());
        QCOMPARE(line.status, ExitStatus::readerFailed);
    }

    // A collect that finds a reader no earlier collect took from names it by its
    // identification line and identifiers: escaped, and a line longer than a reader's cut.
    void collectNamesTheReaderEscaped_data()
    {
        QTest::addColumn<QByteArray>("identification");
        QTest::addColumn<QByteArray>("identifiers");
        QTest::addColumn<QString>("named");
        QTest::newRow("the title set")
            << "ZR" + esc + "]0;owned" + bel + " V3.0" << QByteArray("ID003ID004")
            << "ZR\\x1B]0;owned\\x07 V3.0, ID003ID004";
        QTest::newRow("NUL, DEL and a C1 control in the identifiers")
            << QByteArray("ZR READER V3.0") << "ID" + nul + "03" + del + csi + "D04"
            << QStringLiteral("ZR READER V3.0, ID\\x0003\\x7F\\x9BD04");
        QTest::newRow("letters above 127")
            << "ZR L" + eAcute + "GER"
            << "CAF" + eAcute + "1CAF" + eAcute + "2"
            << "ZR L" + eAcuteShown + "GER, CAF" + eAcuteShown + "1CAF" + eAcuteShown + "2";
        const QByteArray longest = QByteArray("ID").leftJustified(shownReaderBytes, '#');
        QTest::newRow("identifiers as long as a message shows")
            << QByteArray("ZR READER V3.0") << longest
            << "ZR READER V3.0, " + QString::fromLatin1(longest);
        QTest::newRow("identifiers longer than a message shows")
            << QByteArray("ZR READER V3.0") << longest + esc + "[2J"
            << "ZR READER V3.0, " + QString::fromLatin1(longest) +
                   QStringLiteral("... (%1 bytes)").arg(longest.size() + 4);
    }
    void collectNamesTheReaderEscaped()
    {
        QFETCH(QByteArray, identification);
        QFETCH(QByteArray, identifiers);
        QFETCH(QString, named);
        const QString into = folder.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(into));
        CommandLine line;
        line.reader.setRecords({"FIRST READER 1", "FIRST READER 2"});
        line.run({"collect", into});
        QCOMPARE(line.status, ExitStatus::done);

        line.reader.setIdentification(identification);
        line.reader.setIdentifiers(identifiers);
        line.reader.setRecords({"OTHER READER 1", "OTHER READER 2", "OTHER READER 3"});
        line.run({"collect", into});
        QCOMPARE(line.errors.data(), consoleLines(CollectTexts::noMatch(into, named, 3)));
        QCOMPARE(line.out.data(),
                 CollectTexts::printed(3, 3, QDir(into).filePath("2026-12-16.txt")));
        QCOMPARE(line.status, ExitStatus::done);
    }

    // The reader's bytes on standard output: as they came for a script; on a terminal as text,
    // control characters escaped and a letter above 127 in the locale's encoding. A ports line
    // keeps its fields apart in caret form either way.
    void standardOutputAsSentOrEscaped_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("identification");
        QTest::addColumn<QByteArray>("identifiers");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QByteArray>("printed"); // ports: the fields after the port's own
        const QByteArray title = "ZR" + esc + "]0;owned" + bel + " " + eAcute + nul + del + csi;
        const QByteArray ids = "A" + esc + bel + nul + del + eAcute + "BCD" + csi;
        QTest::newRow("identify, for a script")
            << QStringList{"identify"} << title << ids << false << title + '\n';
        QTest::newRow("identify, on a terminal")
            << QStringList{"identify"} << title << ids << true
            << "ZR\\x1B]0;owned\\x07 " + eAcuteShown.toUtf8() + "\\x00\\x7F\\x9B\n";
        QTest::newRow("read-ids, for a script") << QStringList{"read-ids"} << title << ids << false
                                                << ids.left(5) + '\n' + ids.mid(5) + '\n';
        QTest::newRow("read-ids, on a terminal")
            << QStringList{"read-ids"} << title << ids << true
            << "A\\x1B\\x07\\x00\\x7F\n" + eAcuteShown.toUtf8() + "BCD\\x9B\n";
        QTest::newRow("ports --probe, for a script")
            << QStringList{"ports", "--probe"} << title << ids << false
            << "ZR^[]0;owned^G " + eAcute + "^@^?" + csi + "\tA^[^G^@^?\t" + eAcute + "BCD" + csi +
                   '\n';
        QTest::newRow("ports --probe, on a terminal")
            << QStringList{"ports", "--probe"} << title << ids << true
            << "ZR^[]0;owned^G " + eAcuteShown.toUtf8() + "^@^?\\x9B\tA^[^G^@^?\t" +
                   eAcuteShown.toUtf8() + "BCD\\x9B\n";
    }
    void standardOutputAsSentOrEscaped()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, identification);
        QFETCH(QByteArray, identifiers);
        QFETCH(bool, terminal);
        QFETCH(QByteArray, printed);
        CommandLine line;
        line.reader.setIdentification(identification);
        line.reader.setIdentifiers(identifiers);
        QTemporaryDir noStableNames;
        line.starting = [&](ReaderCommand& command) {
            command.setOutputToTerminal(terminal);
            command.setPortSource(
                {[&line] {
                     return QList<SystemPort>{{line.reader.devicePath(), "zr-test", {}, {}, {}}};
                 },
                 noStableNames.path()});
        };
        line.run(arguments);
        QCOMPARE(line.errors.data(), QByteArray());
        QCOMPARE(line.status, ExitStatus::done);
        const QByteArray out = line.out.data();
        QCOMPARE(arguments.first() == "ports" ? out.split('\t').mid(6).join('\t') : out, printed);
    }

    // An answer cut off by silence, its CR never sent, is printed as it came, as a whole one is.
    void answerWithoutItsCr_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("answer"); // to the command's "V" or "w"
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QByteArray>("printed");
        const QByteArray cleared = "ZR" + esc + "[2J" + eAcute;
        QTest::newRow("identify, for a script") << "identify" << cleared << false << cleared + '\n';
        QTest::newRow("identify, on a terminal")
            << "identify" << cleared << true << "ZR\\x1B[2J" + eAcuteShown.toUtf8() + '\n';
        const QByteArray ids = "A" + esc + "[2J" + eAcute + "X" + bel;
        QTest::newRow("read-ids, for a script")
            << "read-ids" << ids << false << ids.left(5) + '\n' + ids.mid(5) + '\n';
        QTest::newRow("read-ids, on a terminal")
            << "read-ids" << ids << true << "A\\x1B[2J\n" + eAcuteShown.toUtf8() + "X\\x07\n";
    }
    void answerWithoutItsCr()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, answer);
        QFETCH(bool, terminal);
        QFETCH(QByteArray, printed);
        CommandLine line;
        if (command == QLatin1String("identify")) {
            // The reader check's "V" answered whole; the identify's own "V" not.
            line.reader.queueReply("V", Reply{ReaderTexts::identificationLine + '\r'});
            line.reader.setReply("V", Reply{answer});
        } else {
            line.reader.setReply("w", Reply{answer});
        }
        line.starting = [terminal](ReaderCommand& program) {
            program.setOutputToTerminal(terminal);
        };
        line.run({command});
        QCOMPARE(line.out.data(), printed);
        QCOMPARE(line.errors.data(), QByteArray());
        QCOMPARE(line.status, ExitStatus::done);
    }

    // The program itself asks the system whether its standard output is a terminal: a pipe gets
    // the reader's bytes, a pseudo-terminal sees them escaped; standard error, a pipe both
    // times, has the clock's answer escaped.
    void theProgramAsksTheSystem_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QByteArray>("errors");
        const QByteArray title = "ZR" + esc + "]0;owned" + bel + eAcute;
        QTest::newRow("identify into a pipe") << QStringList{"identify"} << false << title + '\n'
                                              << QByteArray();
        QTest::newRow("identify on a terminal")
            << QStringList{"identify"} << true
            << "ZR\\x1B]0;owned\\x07" + eAcuteShown.toUtf8() + '\n'
            << QByteArray();
        QTest::newRow("read-clock on a terminal")
            << QStringList{"read-clock"} << true << QByteArray()
            << consoleLines(QStringLiteral("Reader clock is not a valid date: \\x1B[2J\\x07") +
                            eAcuteShown + "123456789");
    }
    void theProgramAsksTheSystem()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, terminal);
        QFETCH(QByteArray, printed);
        QFETCH(QByteArray, errors);
        SimulatedReader reader;
        reader.setIdentification("ZR" + esc + "]0;owned" + bel + eAcute);
        reader.setClock(esc + "[2J" + bel + eAcute + "123456789");
        OutputTerminal screen;
        QVERIFY(screen.opened());
        QProcess program;
        if (terminal) {
            const int screenSide = screen.screenSide();
            program.setChildProcessModifier([screenSide] { ::dup2(screenSide, STDOUT_FILENO); });
        }
        program.start(QStringLiteral(ZR_READER_PROGRAM),
                      QStringList{"--port", reader.devicePath()} + arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.readAllStandardError(), errors);
        const QByteArray out =
            terminal ? screen.shown(printed.size()) : program.readAllStandardOutput();
        QCOMPARE(out, printed);
        QCOMPARE(program.exitCode(),
                 errors.isEmpty() ? ExitStatus::done : ExitStatus::readerFailed);
    }
};

QTEST_MAIN(TestReaderBytesShown)
#include "tst_reader_bytes_shown.moc"
