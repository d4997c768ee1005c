// zr-reader: every command against the simulated reader, with the window's bytes on the wire,
// its output, its failures in the window's words, and its exit status.
#include "mainwindow/clock_panel.h"
#include "operations/upload_file.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "support/operation_rows.h"
#include "support/program_run.h"
#include "support/reader_texts.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>

using Reply = SimulatedReader::Reply;
// Lets a test table column carry an optional, so that uploadNoClobber can tell a missing file (no
// value) from an empty one (an empty value). The macro specialises a Qt template and so has to
// stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QByteArray>)
using namespace ReaderTexts;

namespace
{

// Takes the list by value, so the shared row keeps its FILE placeholder and the next test can put
// another path in it. A list without the placeholder comes back unchanged.
QStringList withFile(QStringList arguments, const QString& path)
{
    // Replaces inside strings and is case-sensitive: an argument that merely contains FILE in
    // capitals would change too.
    arguments.replaceInStrings(QStringLiteral("FILE"), path);
    return arguments;
}

} // namespace

// Most slots run a command through CommandLine, where the test can set the PC clock and the
// reader's answers; those that need real streams, an environment or a signal start the built
// program instead. Rows share nothing but the folder, so a test that writes files there puts the
// row's index or tag in the name wherever an earlier row's file would matter.
class TestReaderCli : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

private slots:
    // The table holds only positions in operationRows(); the test looks the row up again, so
    // OperationRow need not be a type that a test column can carry.
    void sameRequestSameBytesAsTheWindow_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < operationRows().size(); ++i)
            QTest::newRow(operationRows()[i].name) << i;
    }
    // Carries out one request twice, by clicks in the window and as a command, each with a
    // simulated reader of its own. Both are compared with the same row.wire, which makes them
    // equal to each other and also right when both would change together.
    void sameRequestSameBytesAsTheWindow()
    {
        QFETCH(int, index);
        const OperationRow& row = operationRows()[index];
        const QString windowFile = folder.filePath(QStringLiteral("window-%1.txt").arg(index));
        const QString commandFile = folder.filePath(QStringLiteral("command-%1.txt").arg(index));

        WindowFixture window;
        window.reader.setRecords(operationRecords);
        window.reader.setAnswerDelay("t", 30);
        // Pins the window's idea of now. Without it a clock set from the PC would send the current
        // time, and the wire could not match the fixed bytes of the row.
        window.window.findChild<ClockPanel*>()->setPcClock([] { return operationPcTime; });
        // Answers the window's save prompt; the command gets its own path through withFile, so the
        // two results can be compared afterwards.
        window.prompts.savePath = windowFile;
        clickThrough(window, row);
        QCOMPARE(settledWire(window, row.wire.size()), row.wire);

        CommandLine command;
        command.run(withFile(row.arguments, commandFile));
        QCOMPARE(settledWire(command.reader, row.wire.size()), row.wire);
        QCOMPARE(command.status, ExitStatus::done);
        // Standard output has to match in full and standard error has to stay empty, so a stray
        // notice on a successful command fails the row.
        QCOMPARE(command.out.data(), row.printed);
        QCOMPARE(command.errors.data(), QByteArray());
        if (row.arguments.first() == QLatin1String("upload")) {
            QCOMPARE(contents(commandFile), fileFor(operationRecords));
            // The only look at what the window saved: the line before has tied the command's file
            // to the records, this one ties the window's file to it.
            QCOMPARE(contents(commandFile), contents(windowFile));
        }
    }

    // On a 9600-baud line, with a reader that thinks, acknowledges what it stores and the start
    // of an upload, and ends its lines with CR LF: the same bytes out, the same values back.
    void atTheLinePace_data()
    {
        // The index stays the position in the whole of operationRows(), not among the rows picked
        // here. Rows are picked by name, so a row renamed there drops out of this test without an
        // error.
        QTest::addColumn<int>("index");
        for (int i = 0; i < operationRows().size(); ++i) {
            const QString name = QString::fromLatin1(operationRows()[i].name);
            if (name == QLatin1String("identify") || name == QLatin1String("read identifiers") ||
                name == QLatin1String("write identifiers") || name == QLatin1String("upload"))
                QTest::newRow(operationRows()[i].name) << i;
        }
    }
    // Expects the very row.wire and row.printed of the undisturbed run. The added acknowledgements
    // and line feeds must therefore be consumed by the program: one taken for the start of the
    // next answer would change what is printed or what is saved.
    void atTheLinePace()
    {
        QFETCH(int, index);
        const OperationRow& row = operationRows()[index];
        const QString path = folder.filePath(QStringLiteral("paced-%1.txt").arg(index));
        CommandLine command;
        command.reader.setLinePace(true);
        command.reader.setThinkTime(10);
        command.reader.setStoresAnswered(true);
        command.reader.setStartAnswered(true);
        // The LF arrives after the CR that already ends an answer, so it must not be left over to
        // begin the next one.
        command.reader.setCrLfLineEnds(true);
        command.run(withFile(row.arguments, path));
        QCOMPARE(command.status, ExitStatus::done);
        QCOMPARE(settledWire(command.reader, row.wire.size()), row.wire);
        QCOMPARE(command.out.data(), row.printed);
        QCOMPARE(command.errors.data(), QByteArray());
        if (row.arguments.first() == QLatin1String("upload"))
            QCOMPARE(contents(path), fileFor(operationRecords));
    }

    // The reader sends two digits for the year, then month, day, hour, minute and second; the
    // program has to choose the century. 26 becomes 2026, 76 becomes 1976 and 00 becomes 2000.
    void readClockCentury_data()
    {
        QTest::addColumn<QByteArray>("clock");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("this year")
            << QByteArray("261216184955") << QByteArray("2026-12-16T18:49:55");
        // Exactly fifty years before 2026, a year that has to fall in the past: 76 is read as
        // 1976, not 2076.
        QTest::newRow("fifty years back")
            << QByteArray("760101000000") << QByteArray("1976-01-01T00:00:00");
        // The day tells the centuries apart: 2000 had a 29 February, 1900 had none, so a wrong
        // century would make this answer an invalid date.
        QTest::newRow("the turn of the century")
            << QByteArray("000229120000") << QByteArray("2000-02-29T12:00:00");
    }
    // setClock is given the twelve digits alone, without the CR that the setReply rows of other
    // tests spell out.
    void readClockCentury()
    {
        QFETCH(QByteArray, clock);
        QFETCH(QByteArray, printed);
        CommandLine command;
        command.reader.setClock(clock);
        command.run({"read-clock"});
        QCOMPARE(command.out.data(), printed + '\n');
        QCOMPARE(command.status, ExitStatus::done);
    }

    // The reader's time and its offset in whole seconds, reader ahead positive; within the
    // tolerance status 0, beyond it 1 with the reason on standard error. The PC reads
    // 2026-12-16 18:49:55 and some milliseconds, which the whole seconds leave out.
    void checkClock_data()
    {
        // One row in plain literals; the loop below turns it into columns. Only `off` decides
        // between success and failure, so the expected message and exit status cannot contradict
        // each other.
        struct Case {
            const char* name;
            const char* clock;
            QStringList options;
            int pcMsec;
            const char* printed;
            const char* off; // why it fails, after "Reader clock is "; null: within the tolerance
        };
        // The limits are tried from both sides: 2 s off passes and 3 s off fails, ahead and
        // behind, and 600 s passes with a tolerance of 600. With the PC at 55.500 and the reader
        // at 53, the exact difference is -2.5 s, but whole seconds give -2, which is allowed. The
        // row a day ahead shows that the date counts: the times of day are equal, yet the offset
        // is +86400.
        const Case cases[] = {
            {"on time", "261216184955", {}, 0, "2026-12-16T18:49:55\n0\n", nullptr},
            {"on time, late in the PC's second",
             "261216184955",
             {},
             999,
             "2026-12-16T18:49:55\n0\n",
             nullptr},
            {"2 s ahead: the default allows it",
             "261216184957",
             {},
             0,
             "2026-12-16T18:49:57\n+2\n",
             nullptr},
            {"3 s ahead",
             "261216184958",
             {},
             0,
             "2026-12-16T18:49:58\n+3\n",
             "3 s ahead of the PC clock, more than the 2 s allowed"},
            {"2 s behind", "261216184953", {}, 500, "2026-12-16T18:49:53\n-2\n", nullptr},
            {"3 s behind",
             "261216184952",
             {},
             0,
             "2026-12-16T18:49:52\n-3\n",
             "3 s behind the PC clock, more than the 2 s allowed"},
            {"tolerance 0, 1 s ahead",
             "261216184956",
             {"--tolerance", "0"},
             0,
             "2026-12-16T18:49:56\n+1\n",
             "1 s ahead of the PC clock, more than the 0 s allowed"},
            {"tolerance 600, ten minutes behind",
             "261216183955",
             {"--tolerance=600"},
             0,
             "2026-12-16T18:39:55\n-600\n",
             nullptr},
            {"a day ahead, past midnight",
             "261217184955",
             {},
             0,
             "2026-12-17T18:49:55\n+86400\n",
             "86400 s ahead of the PC clock, more than the 2 s allowed"},
        };
        QTest::addColumn<QByteArray>("clock");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("pcMsec");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<int>("status");
        // For example "3 s ahead of the PC clock, more than the 2 s allowed" becomes the line
        // "Reader clock is 3 s ahead of ..." with status readerFailed, while a null `off` becomes
        // empty errors with status done.
        for (const Case& c : cases)
            QTest::newRow(c.name) << QByteArray(c.clock) << c.options << c.pcMsec
                                  << QByteArray(c.printed)
                                  << (c.off ? "Reader clock is " + QByteArray(c.off) + '\n'
                                            : QByteArray())
                                  << (c.off ? ExitStatus::readerFailed : ExitStatus::done);
    }
    // The time and the offset are expected on standard output in failing rows too, so a script can
    // read how far off the clock is whatever the status.
    void checkClock()
    {
        QFETCH(QByteArray, clock);
        QFETCH(QStringList, options);
        QFETCH(int, pcMsec);
        QFETCH(QByteArray, printed);
        QFETCH(QByteArray, errors);
        QFETCH(int, status);
        CommandLine command;
        command.reader.setClock(clock);
        // The hook has to be set before run(), which hands it the command about to start. Both
        // lambdas copy pcMsec, so the clock can be asked after the hook has returned.
        command.starting = [pcMsec](ReaderCommand& started) {
            started.setPcClock([pcMsec] { return operationPcTime.addMSecs(pcMsec); });
        };
        command.run(QStringList{"check-clock"} + options);
        QCOMPARE(command.out.data(), printed);
        QCOMPARE(command.errors.data(), errors);
        QCOMPARE(command.status, status);
        // The clock is read as read-clock reads it, and nothing is set.
        QCOMPARE(settledWire(command.reader, 4), QByteArray("V\rt\r"));
    }

    // A nightly job run again must not empty the night's file: a file that holds something is
    // kept and nothing is sent; a missing or empty one is written as usual.
    void uploadNoClobber_data()
    {
        // The optional says what lies at the path beforehand: no value leaves the path without a
        // file, an empty value creates a file of no bytes, and anything else is content that must
        // survive.
        QTest::addColumn<std::optional<QByteArray>>("before");
        QTest::addColumn<int>("status");
        QTest::newRow("missing file") << std::optional<QByteArray>() << ExitStatus::done;
        QTest::newRow("empty file") << std::optional<QByteArray>("") << ExitStatus::done;
        QTest::newRow("file with records")
            << std::optional<QByteArray>(fileFor({"NIGHT"})) << ExitStatus::fileFailed;
    }
    // The rows part at the status: a finished upload must have replaced the file with the records,
    // a refused one must have left both the reader and the file alone.
    void uploadNoClobber()
    {
        QFETCH(std::optional<QByteArray>, before);
        QFETCH(int, status);
        // The row's tag is part of the name, so the file written by one row is not found by the
        // next.
        const QString path =
            folder.filePath(QStringLiteral("night-%1.txt").arg(QTest::currentDataTag()));
        // The QFile lives in this block only; leaving it flushes and closes the file, so the
        // command sees the content on disk.
        if (before) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(*before);
        }
        CommandLine command;
        command.run({"upload", path, "--no-clobber"});
        QCOMPARE(command.status, status);
        if (status == ExitStatus::done) {
            const QByteArray wire = uploadWire(operationRecords.size() + 1);
            QCOMPARE(settledWire(command.reader, wire.size()), wire);
            QCOMPARE(contents(path), fileFor(operationRecords));
            QCOMPARE(command.errors.data(), QByteArray());
            return;
        }
        // Not even the reader check's "V" is sent, so the file is looked at before the reader is.
        QCOMPARE(settledWire(command.reader, 0), QByteArray());
        // Reading through the optional is fine here, because the one row that expects a refusal
        // has a value.
        QCOMPARE(contents(path), *before);
        QCOMPARE(command.errors.data(), "Upload not started: " + path.toLocal8Bit() +
                                            " exists and is not empty (--no-clobber)\n");
    }

    // A file filled between that look and the upload's start is kept all the same.
    void noClobberFileKeepsWhatItHolds()
    {
        // Calls UploadFile directly, since a whole command would already stop at its earlier look
        // and not reach the check inside create().
        const QString path = folder.filePath(QStringLiteral("filled-since.txt"));
        QFile filled(path);
        QVERIFY(filled.open(QIODevice::WriteOnly));
        filled.write("NIGHT\r\r\n");
        // QFile buffers what is written. Without closing it here, create() could still find a file
        // of no bytes and take it for an empty one.
        filled.close();
        UploadFile file(path);
        file.setNoClobber(true);
        QVERIFY(!file.create());
        QCOMPARE(file.errorString(), QString("The file exists and is not empty."));
        // A refusal alone is not enough: opening for writing could already have cut the file to
        // nothing, so the content is compared as well.
        QCOMPARE(contents(path), QByteArray("NIGHT\r\r\n"));
    }

    // Each failure in the window's words, on standard error, with its exit status; nothing on
    // standard output.
    void failures_data()
    {
        // The wire column shows how far a command got before it failed: empty if it was refused
        // before any traffic, "V\r" if the reader check failed, more if the command's own request
        // went out.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("command"); // answered with `answer` instead ("" : none)
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("errors"); // how standard error starts
        QTest::addColumn<int>("status");

        // An empty answer stands for a reader that does not reply to that command.
        const QByteArray silent;
        // "V" is the check that comes before the command proper. When it goes unanswered nothing
        // else is sent, so the wire ends there.
        QTest::newRow("no reader")
            << QStringList{"identify"} << QByteArray("V") << silent << QByteArray("V\r")
            << consoleLines(notConnected) << ExitStatus::readerFailed;
        // --yes is given so that the command passes the argument check and gets as far as opening
        // the port.
        QTest::newRow("port will not open")
            << QStringList{"--port", ReaderLine::missingDevice, "clear", "--yes"} << QByteArray()
            << silent << QByteArray()
            << consoleLines(cannotOpen) + "Device: " + ReaderLine::missingDevice + '\n'
            << ExitStatus::portUnavailable;
        // Spells out only the beginning of the message, which is enough as the test compares the
        // start of standard error.
        QTest::newRow("port 2 will not open")
            << QStringList{"--port", "2", "logging", "on"} << QByteArray() << silent << QByteArray()
            << consoleLines(cannotOpen) << ExitStatus::portUnavailable;
        QTest::newRow("identifiers not answered")
            << QStringList{"read-ids"} << QByteArray("w") << silent << QByteArray("V\rw\r")
            << consoleLines(commError) << ExitStatus::readerFailed;
        // The identifiers are padded with spaces to five characters each for the writes, then read
        // back with "w" as ten characters in one answer. Here the answer holds XXXXX and YYYYY in
        // place of "AB   " and "CD   ".
        QTest::newRow("identifiers read back differ")
            << QStringList{"write-ids", "AB", "CD"} << QByteArray("w") << QByteArray("XXXXXYYYYY\r")
            << "V\r" + identifierWrites("AB   ", "CD   ") + "w\r" << consoleLines(idsNotSent)
            << ExitStatus::readerFailed;
        // Three characters fit the limit of five, so it is the tab that is refused. The status is
        // that of wrong usage, and nothing reaches the wire.
        QTest::newRow("identifier with a control character")
            << QStringList{"write-ids", "A\tB", "CD"} << QByteArray() << silent << QByteArray()
            << consoleLines(unsendableIdentifier("ID 1")) << ExitStatus::usage;
        // Four digits are not a whole clock answer and count as a communication error; the next
        // row has all twelve digits but month 13, so the line is fine and the message quotes the
        // answer instead.
        QTest::newRow("clock answer not a time")
            << QStringList{"read-clock"} << QByteArray("t") << QByteArray("9912\r")
            << QByteArray("V\rt\r") << consoleLines(commError) << ExitStatus::readerFailed;
        QTest::newRow("clock answer not a date")
            << QStringList{"read-clock"} << QByteArray("t") << QByteArray("991331235959\r")
            << QByteArray("V\rt\r")
            << QByteArray("Reader clock is not a valid date: 991331235959\n")
            << ExitStatus::readerFailed;
        // A reader whose clock was never set answers, and its line works.
        QTest::newRow("clock never set")
            << QStringList{"read-clock"} << QByteArray("t") << QByteArray("000000000000\r")
            << QByteArray("V\rt\r")
            << QByteArray("Reader clock is not a valid date: 000000000000\n")
            << ExitStatus::readerFailed;
        QTest::newRow("check-clock, no reader")
            << QStringList{"check-clock"} << QByteArray("V") << silent << QByteArray("V\r")
            << consoleLines(notConnected) << ExitStatus::readerFailed;
        QTest::newRow("check-clock, answer not a date")
            << QStringList{"check-clock"} << QByteArray("t") << QByteArray("991331235959\r")
            << QByteArray("V\rt\r")
            << QByteArray("Reader clock is not a valid date: 991331235959\n")
            << ExitStatus::readerFailed;
        // "RE" comes without its CR, so the record is incomplete. The wire ends with a single
        // "l\r": the record is not asked for a second time.
        QTest::newRow("record broken off")
            << QStringList{"upload", "FILE"} << QByteArray("l") << QByteArray("RE")
            << QByteArray("V\rlr\rl\r") << consoleLines(commError) << ExitStatus::readerFailed;
        // Refused before the reader is asked anything.
        QTest::newRow("upload file cannot be created")
            << QStringList{"upload", "/nonexistent-folder/upload.txt"} << QByteArray() << silent
            << QByteArray()
            << QByteArray("Upload not started: cannot create /nonexistent-folder/upload.txt: No "
                          "such file or directory\n")
            << ExitStatus::fileFailed;
        QTest::newRow("upload file is a folder")
            << QStringList{"upload", "/"} << QByteArray() << silent << QByteArray()
            << QByteArray("Upload not started: cannot create /: Not a regular file (a folder)\n")
            << ExitStatus::fileFailed;
    }
    // Checks the whole course of a failure: status, bytes sent, silence on standard output, the
    // reason, and a closed port at the end.
    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, errors);
        QFETCH(int, status);
        CommandLine line;
        // Rows without a command keep the simulated reader's usual replies; they fail before an
        // answer could matter.
        if (!command.isEmpty())
            line.reader.setReply(command, Reply{answer});
        line.run(withFile(arguments, folder.filePath(QStringLiteral("failure.txt"))));
        QCOMPARE(line.status, status);
        QCOMPARE(settledWire(line.reader, wire.size()), wire);
        QCOMPARE(line.out.data(), QByteArray());
        QVERIFY2(line.errors.data().startsWith(errors), line.errors.data().constData());
        // Holds both for a port that never opened and for one that was open when the command
        // failed.
        QVERIFY(!line.comm1.portOpen());
    }

    // set-clock reads the clock back and fails unless it holds the time sent, within 2 s.
    void setClockChecksItsWork_data()
    {
        // Where the read-back is a valid time, `printed` holds it even if it is the wrong one; the
        // complaint goes to standard error beside it. Without a valid time nothing is printed.
        QTest::addColumn<QByteArray>("readBack"); // the answer to "t"; "" : none
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QByteArray>("errors");
        const QByteArray sent = "Sent: 2026-12-16T18:49:55\nRead back: ";
        const QByteArray notTaken = "The reader did not take the new time\n" + sent;
        QTest::newRow("taken") << QByteArray("261216184955\r")
                               << QByteArray("2026-12-16T18:49:55\n") << QByteArray();
        // Two seconds either way still count as taken, because the clock may tick between sending
        // and reading back; 3 s is the first difference refused.
        QTest::newRow("2 s ahead")
            << QByteArray("261216184957\r") << QByteArray("2026-12-16T18:49:57\n") << QByteArray();
        QTest::newRow("2 s behind")
            << QByteArray("261216184953\r") << QByteArray("2026-12-16T18:49:53\n") << QByteArray();
        QTest::newRow("3 s ahead")
            << QByteArray("261216184958\r") << QByteArray("2026-12-16T18:49:58\n")
            << notTaken + "2026-12-16T18:49:58\n";
        // A reader that disregards the new time goes on answering with its old one, which only the
        // read-back can reveal.
        QTest::newRow("\"+\" ignored: the old time")
            << QByteArray("991231235959\r") << QByteArray("1999-12-31T23:59:59\n")
            << notTaken + "1999-12-31T23:59:59\n";
        QTest::newRow("no read-back") << QByteArray() << QByteArray() << notTaken + "no answer\n";
        // Twelve digits, but month 00 and day 00 are no date, so the answer is quoted as it came
        // instead of as a time.
        QTest::newRow("read-back not a time")
            << QByteArray("000000000000\r") << QByteArray() << notTaken + "000000000000\n";
    }
    // The wire is the same in all rows: check, set, read back once. A missing or wrong read-back
    // leads to no second attempt.
    void setClockChecksItsWork()
    {
        QFETCH(QByteArray, readBack);
        QFETCH(QByteArray, printed);
        QFETCH(QByteArray, errors);
        CommandLine line;
        line.reader.setReply("t", Reply{readBack});
        line.run({"set-clock"});
        const QByteArray wire = "V\r+2612161849551\rt\r";
        QCOMPARE(settledWire(line.reader, wire.size()), wire);
        QCOMPARE(line.out.data(), printed);
        QCOMPARE(line.errors.data(), errors);
        QCOMPARE(line.status, errors.isEmpty() ? ExitStatus::done : ExitStatus::readerFailed);
    }

    // Wrong usage is refused before the port opens, with a reason.
    void refusals_data()
    {
        // A row has one mistake where a second could hide it: set-params without --yes still names
        // a valid length, and set-params without --length still has --yes.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << QStringList{} << "no command given";
        QTest::newRow("unknown command") << QStringList{"erase"} << "unknown command 'erase'";
        QTest::newRow("unknown option")
            << QStringList{"identify", "--fast"} << "unknown option --fast";
        QTest::newRow("clear without --yes")
            << QStringList{"clear"}
            << "'clear' deletes all data in the reader: add --yes to go ahead";
        QTest::newRow("set-params without --yes")
            << QStringList{"set-params", "--length", "7"}
            << "'set-params' deletes all data in the reader and turns RS232 logging, comma "
               "delimited mode and duplicate read checking off: add --yes to go ahead";
        QTest::newRow("set-params without --length")
            << QStringList{"set-params", "--yes"} << "'set-params' needs --length N (4 to 30)";
        // 3 and 31 lie just outside the allowed 4 to 30.
        QTest::newRow("record length 3")
            << QStringList{"set-params", "--length", "3", "--yes"} << rangeMessage;
        QTest::newRow("record length 31")
            << QStringList{"set-params", "--length=31", "--yes"} << rangeMessage;
        // The word after --length is taken as its value even though it begins with a dash, so the
        // reason is the range and not an unknown option.
        QTest::newRow("record length not a number")
            << QStringList{"set-params", "--length", "-7", "--yes"} << rangeMessage;
        QTest::newRow("flag neither on nor off")
            << QStringList{"set-params", "--length", "7", "--log-id1", "yes", "--yes"}
            << "--log-id1 takes on or off";
        QTest::newRow("option of another command")
            << QStringList{"identify", "--yes"} << "'identify' does not take --yes";
        QTest::newRow("switch without on or off")
            << QStringList{"logging", "1"} << "'logging' takes one of: on off";
        QTest::newRow("switch without a word")
            << QStringList{"comma"} << "'comma' takes one of: on off";
        QTest::newRow("one identifier")
            << QStringList{"write-ids", "AB"} << "'write-ids' takes two identifiers: ID1 ID2";
        QTest::newRow("identifier of six")
            << QStringList{"write-ids", "ABCDEF", "X"} << "ID 1 may hold at most five characters";
        QTest::newRow("upload without a file") << QStringList{"upload"}
                                               << "'upload' takes one file (\"-\" for standard "
                                                  "output)";
        QTest::newRow("port without a value")
            << QStringList{"identify", "--port"} << "--port needs a value";
        QTest::newRow("ports of one port")
            << QStringList{"ports", "--port", "2"} << "'ports' does not take --port";
        QTest::newRow("probe of another command")
            << QStringList{"identify", "--probe"} << "'identify' does not take --probe";
        QTest::newRow("tolerance of another command")
            << QStringList{"read-clock", "--tolerance", "5"}
            << "'read-clock' does not take --tolerance";
        QTest::newRow("tolerance below 0")
            << QStringList{"check-clock", "--tolerance=-1"}
            << "--tolerance takes a whole number of seconds, 0 or more";
        QTest::newRow("tolerance not whole")
            << QStringList{"check-clock", "--tolerance", "1.5"}
            << "--tolerance takes a whole number of seconds, 0 or more";
        // --yes is there so that clear has nothing else to complain about.
        QTest::newRow("no-clobber of another command")
            << QStringList{"clear", "--yes", "--no-clobber"}
            << "'clear' does not take --no-clobber";
        QTest::newRow("no-clobber to standard output")
            << QStringList{"upload", "-", "--no-clobber"}
            << "'upload -' writes to standard output: --no-clobber needs a file";
    }
    // run() hands back the parsed arguments; a refusal leaves `request` empty and puts the reason
    // in `error`. The empty wire shows that the reader was not even checked.
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        CommandLine line;
        const ParsedArguments parsed = line.run(arguments);
        QVERIFY(!parsed.request);
        QCOMPARE(parsed.error, reason);
        QCOMPARE(settledWire(line.reader, 0), QByteArray());
    }

    // Options are tried before and after each other, with their value joined by "=" or as the next
    // word. Leading zeros do no harm: "007" is 7.
    void optionsStandAnywhere()
    {
        const ParsedArguments parsed =
            parseArguments({"set-params", "--yes", "--port=/dev/ttyUSB3", "--length", "007"});
        // QVERIFY leaves the test when it fails, so the lines below do not reach into an empty
        // request.
        QVERIFY(parsed.request);
        QCOMPARE(parsed.request->port, QString("/dev/ttyUSB3"));
        QCOMPARE(parsed.request->parameters.recordLength, 7);
        // "--" ends the options: a file may be called "--yes".
        const ParsedArguments upload = parseArguments({"upload", "--", "--yes"});
        QVERIFY(upload.request);
        QCOMPARE(upload.request->file, QString("--yes"));
    }

    // The program itself: usage on the streams it belongs to, no display needed, standard
    // output as the upload file, and an interrupt that stops an upload after its record.
    void programUsage_data()
    {
        // Standard output is compared by its beginning only, so the help text can grow below its
        // first line; standard error is compared in full.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("outStart");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<int>("status");
        QTest::newRow("help") << QStringList{"--help"}
                              << QByteArray("Usage: zr-reader [--port 1|2|DEVICE] COMMAND")
                              << QByteArray() << ExitStatus::done;
        QTest::newRow("version") << QStringList{"--version"} << QByteArray("zr-reader 1.0.0\n")
                                 << QByteArray() << ExitStatus::done;
        // The program puts its name before the parser's reason and adds a hint about --help, all
        // on standard error, so a script's captured output stays empty.
        QTest::newRow("wrong usage")
            << QStringList{"clear"} << QByteArray()
            << QByteArray("zr-reader: 'clear' deletes all data in the reader: add --yes to go "
                          "ahead\nTry 'zr-reader --help' for more information.\n")
            << ExitStatus::usage;
    }
    void programUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, outStart);
        QFETCH(QByteArray, errors);
        QFETCH(int, status);
        const ProgramRun program = runZrReader(arguments);
        QCOMPARE(program.status, status);
        QVERIFY(program.out.startsWith(outStart));
        QCOMPARE(program.errors, errors);
    }

    // The test blocks in waitForFinished while the program talks to the reader, so the simulated
    // reader has to answer without this thread's event loop.
    void uploadToStandardOutputWithoutADisplay()
    {
        SimulatedReader reader;
        QList<QByteArray> many;
        for (int i = 0; i < 50; ++i)
            many << "RECORD " + QByteArray::number(i) + " \xe9\x01";
        reader.setRecords(many);
        QProcess program;
        QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: a test run often sets it to a platform without a screen, which
        // would hide that the program needs a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            bare.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(bare);
        program.start(QStringLiteral(ZR_READER_PROGRAM),
                      {"--port", reader.devicePath(), "upload", "-"});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), ExitStatus::done);
        QCOMPARE(program.readAllStandardOutput(), fileFor(many));
        // Standard error is no terminal here: no progress.
        QCOMPARE(program.readAllStandardError(), QByteArray());
    }

    // Both signals have to end the upload in the same way, with the same exit status and message.
    void interruptStopsTheUploadAfterItsRecord_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Ctrl+C") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    // Stops a running upload from outside, then checks that the file, the message and the requests
    // sent agree on one number of records.
    void interruptStopsTheUploadAfterItsRecord()
    {
        QFETCH(int, signalNumber);
        SimulatedReader reader;
        // Far more records than the ten requests waited for, so that the upload is still under way
        // when the signal comes.
        const QList<QByteArray> many = numberedRecords(400);
        reader.setRecords(many);
        // A reader that thinks before each record, so the interrupt lands inside the upload.
        reader.setAnswerDelay("l", 20);
        const QString path = folder.filePath(QStringLiteral("interrupted.txt"));
        QProcess program;
        program.start(QStringLiteral(ZR_READER_PROGRAM),
                      {"--port", reader.devicePath(), "upload", path});
        QVERIFY(program.waitForStarted());
        // "V\rlr\r" is 5 bytes and each "l\r" is 2, so this waits for 25 bytes: the tenth record
        // has been asked for, which means that nine have been received.
        QVERIFY(reader.waitForReceived(QByteArray("V\rlr\r").size() + 10 * 2, 10000));
        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        QVERIFY(program.waitForFinished(10000));

        // A signal left to its default action would end the process as a crash; a normal exit
        // shows that the program caught it and finished by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), ExitStatus::interrupted);
        const QByteArray file = contents(path);
        // Each saved record ends in CR CR LF, so counting these gives the number of whole records.
        const int saved = file.count("\r\r\n");
        // At least the nine records received before the tenth request, and fewer than all, or the
        // signal would have come too late to prove anything.
        QVERIFY(saved >= 9 && saved < many.size());
        // Equal to the first `saved` records and nothing more: no half record is left at the end
        // of the file.
        QCOMPARE(file, fileFor(many.mid(0, saved)));
        QCOMPARE(program.readAllStandardError(), consoleLines(uploadStopped(saved, path)));
        // No record was asked for after the stop, and the port is free again.
        QCOMPARE(reader.received().count("l\r"), saved);
        CommandLine next;
        QCOMPARE(next.comm1.setPortOpen(true), true);
    }
};

QTEST_MAIN(TestReaderCli)
#include "tst_reader_cli.moc"
