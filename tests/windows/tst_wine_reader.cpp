// zr-reader.exe under Wine beside the Linux zr-reader: each command run by both programs, each
// on a simulated reader of its own in the same state, must put the same bytes on the wire, print
// the same output, leave the same files and end with the same status. Run by
// scripts/test-windows, which makes the Wine prefix and maps COM1 to a link this test points at
// the Windows program's reader before each run:
//   ZR_WINE_READER  zr-reader.exe as packed      ZR_LINUX_READER  the Linux zr-reader
//   ZR_WINE_COM1    the link COM1 opens           ZR_WINE_COM2     the link COM2 opens
//   WINEPREFIX ...  Wine's own settings
#include "support/simulated_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>

namespace
{

const QList<QByteArray> heldRecords{QByteArray(30, 'A'), "R2 " + QByteArray(27, 'b'),
                                    QByteArray("R3, with, commas")};

// Every byte value a record can carry: all but CR, which ends it.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        if (value != '\r')
            bytes += char(value);
    return bytes;
}

struct Run {
    int status = -1;
    QByteArray out, errors, wire;
    QMap<QString, QByteArray> files;
};

// Digits stand for the moment a command ran (the PC's clock, an offset from it, a time in a
// metrics file): the two programs run a second or so apart.
QByteArray withoutDigits(QByteArray bytes)
{
    for (char& c : bytes)
        if (c >= '0' && c <= '9')
            c = '#';
    return bytes;
}

// Every file under `folder` but SQLite's (its pages are not the same twice; `records` reads
// what they hold), by its path there.
QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String(".sqlite")))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

} // namespace

class TestWineReader : public QObject
{
    Q_OBJECT

    QString windowsProgram, linuxProgram, com1Link, com2Link;
    QTemporaryDir folder;

    // One side's reader in the state a row starts from.
    void prepare(SimulatedReader& reader, const QList<QByteArray>& records, bool paced)
    {
        reader.setRecords(records);
        reader.setLinePace(paced);
        // A reader thinks before it tells its time, as the Linux suite's does.
        reader.setAnswerDelay("t", 10);
    }

    Run runOn(bool windows, SimulatedReader& reader, const QString& workFolder,
              const QList<QStringList>& commands)
    {
        Run run;
        for (const QStringList& arguments : commands) {
            QProcess process;
            process.setWorkingDirectory(workFolder);
            if (windows) {
                QFile::remove(com1Link);
                if (!QFile::link(reader.devicePath(), com1Link))
                    return run;
                process.start(QStringLiteral("wine"), QStringList{windowsProgram} + arguments);
            } else if (arguments.first() == QLatin1String("records")) {
                // It reads what a collect kept and talks to no port.
                process.start(linuxProgram, arguments);
            } else {
                process.start(linuxProgram,
                              QStringList{QStringLiteral("--port"), reader.devicePath()} +
                                  arguments);
            }
            if (!process.waitForFinished(120000))
                process.kill();
            process.waitForFinished();
            run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            run.out += process.readAllStandardOutput();
            run.errors += process.readAllStandardError();
        }
        run.wire = reader.received();
        run.files = filesUnder(workFolder);
        return run;
    }

    // The row's commands on both sides; the two runs' results.
    std::pair<Run, Run> sideBySide(const QString& name, const QList<QStringList>& commands,
                                   const QList<QByteArray>& records, bool paced,
                                   const std::function<void(const QString&)>& arrange = {})
    {
        const QString linuxFolder = folder.filePath(QStringLiteral("linux-") + name);
        const QString windowsFolder = folder.filePath(QStringLiteral("windows-") + name);
        QDir().mkpath(linuxFolder);
        QDir().mkpath(windowsFolder);
        if (arrange) {
            arrange(linuxFolder);
            arrange(windowsFolder);
        }
        SimulatedReader linuxReader, windowsReader;
        prepare(linuxReader, records, paced);
        prepare(windowsReader, records, paced);
        const Run onLinux = runOn(false, linuxReader, linuxFolder, commands);
        const Run onWindows = runOn(true, windowsReader, windowsFolder, commands);
        return {onLinux, onWindows};
    }

    Run windowsAlone(const QStringList& arguments, SimulatedReader& reader)
    {
        const QString work = folder.filePath(QStringLiteral("windows-alone"));
        QDir().mkpath(work);
        return runOn(true, reader, work, {arguments});
    }

private slots:
    void initTestCase()
    {
        windowsProgram = qEnvironmentVariable("ZR_WINE_READER");
        linuxProgram = qEnvironmentVariable("ZR_LINUX_READER");
        com1Link = qEnvironmentVariable("ZR_WINE_COM1");
        com2Link = qEnvironmentVariable("ZR_WINE_COM2");
        QVERIFY2(QFile::exists(windowsProgram), "ZR_WINE_READER names no zr-reader.exe");
        QVERIFY2(QFile::exists(linuxProgram), "ZR_LINUX_READER names no zr-reader");
        QVERIFY2(!com1Link.isEmpty() && !com2Link.isEmpty(), "ZR_WINE_COM1/2 name no links");
        QVERIFY(folder.isValid());
    }

    void sameAsLinux_data()
    {
        QTest::addColumn<QList<QStringList>>("commands");
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<bool>("paced");
        // Digits that tell when the command ran are left out of the comparison.
        QTest::addColumn<bool>("timed");
        using L = QList<QStringList>;
        const QList<QByteArray> held = heldRecords;
        QTest::newRow("identify") << L{{"identify"}} << held << false << false;
        QTest::newRow("identify at the line's pace") << L{{"identify"}} << held << true << false;
        QTest::newRow("read-ids") << L{{"read-ids"}} << held << false << false;
        QTest::newRow("write-ids") << L{{"write-ids", "AB", "CDE"}} << held << false << false;
        QTest::newRow("read-clock") << L{{"read-clock"}} << held << false << false;
        QTest::newRow("check-clock")
            << L{{"check-clock", "--metrics", "clock.prom"}} << held << false << true;
        QTest::newRow("set-clock") << L{{"set-clock"}} << held << false << true;
        QTest::newRow("switches") << L{{"logging", "on"}, {"duplicates", "off"}, {"comma", "on"}}
                                  << held << false << false;
        QTest::newRow("set-params")
            << L{{"set-params", "--length", "20", "--time-stamp", "on", "--log-id1", "on", "--yes"}}
            << held << false << false;
        QTest::newRow("clear") << L{{"clear", "--yes"}} << held << false << false;
        QTest::newRow("clear unconfirmed") << L{{"clear"}} << held << false << false;
        QTest::newRow("upload to a file") << L{{"upload", "up.txt"}} << held << false << false;
        QTest::newRow("upload at the line's pace")
            << L{{"upload", "up.txt"}} << held << true << false;
        QTest::newRow("upload to standard output") << L{{"upload", "-"}} << held << false << false;
        QTest::newRow("every byte value")
            << L{{"upload", "up.txt"}, {"upload", "-"}} << QList<QByteArray>{everyByte(), "after"}
            << false << false;
        QTest::newRow("collect into a folder, twice, then its records")
            << L{{"collect", "days"}, {"collect", "days", "--clear"}, {"records", "days"}} << held
            << false << false;
        QTest::newRow("collect at the line's pace")
            << L{{"collect", "days"}, {"records", "days"}} << held << true << false;
        QTest::newRow("collect into SQLite, then its records")
            << L{{"collect", "sqlite:records.sqlite"}, {"records", "sqlite:records.sqlite"}} << held
            << false << false;
        QTest::newRow("collect with metrics")
            << L{{"collect", "days", "--metrics", "collect.prom"}} << held << false << true;
        QTest::newRow("wrong usage") << L{{"identify", "extra"}} << held << false << false;
    }
    void sameAsLinux()
    {
        QFETCH(QList<QStringList>, commands);
        QFETCH(QList<QByteArray>, records);
        QFETCH(bool, paced);
        QFETCH(bool, timed);
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        auto [onLinux, onWindows] = sideBySide(name, commands, records, paced);

        // A day file's path is printed in the system's own form, and messages end their lines
        // as text does there.
        onWindows.out.replace("days\\", "days/");
        onWindows.errors.replace("\r\n", "\n");
        if (timed) {
            // The metrics name the port as each system does.
            static const QRegularExpression port(QStringLiteral("port=\"[^\"]*\""));
            for (Run* run : {&onLinux, &onWindows}) {
                run->out = withoutDigits(run->out);
                run->errors = withoutDigits(run->errors);
                run->wire = withoutDigits(run->wire);
                for (QByteArray& bytes : run->files)
                    bytes = withoutDigits(QString::fromLatin1(bytes)
                                              .replace(port, QStringLiteral("port=\"PORT\""))
                                              .toLatin1());
            }
        }
        QCOMPARE(onWindows.wire, onLinux.wire);
        QCOMPARE(onWindows.out, onLinux.out);
        QCOMPARE(onWindows.errors, onLinux.errors);
        QCOMPARE(onWindows.files.keys(), onLinux.files.keys());
        for (const QString& file : onLinux.files.keys())
            QCOMPARE(onWindows.files.value(file), onLinux.files.value(file));
        QCOMPARE(onWindows.status, onLinux.status);
    }

    void aFileThatHoldsSomethingIsKept()
    {
        auto [onLinux, onWindows] =
            sideBySide(QStringLiteral("no-clobber"), {{"upload", "up.txt", "--no-clobber"}},
                       heldRecords, false, [](const QString& work) {
                           QFile file(work + QStringLiteral("/up.txt"));
                           QVERIFY(file.open(QIODevice::WriteOnly));
                           file.write("kept\n");
                       });
        QCOMPARE(onWindows.status, 4);
        QCOMPARE(onWindows.status, onLinux.status);
        QCOMPARE(onWindows.files, onLinux.files);
        QCOMPARE(onWindows.wire, onLinux.wire);
    }

    void aSilentReaderIsNotConnected()
    {
        SimulatedReader silent;
        silent.setSilent(true);
        const Run run = windowsAlone({QStringLiteral("identify")}, silent);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.contains("Reader is not Connected"), run.errors.constData());
        QCOMPARE(run.wire, QByteArray("V\r"));
    }

    void portsAreComNames()
    {
        SimulatedReader reader;
        const Run run = windowsAlone({QStringLiteral("ports")}, reader);
        QCOMPARE(run.status, 0);
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QVERIFY2(lines.size() >= 2, run.out.constData());
        QVERIFY2(lines.at(0).startsWith("1\tCOM1\t"), lines.at(0).constData());
        QVERIFY2(lines.at(1).startsWith("2\tCOM2\t"), lines.at(1).constData());
        QVERIFY(reader.received().isEmpty());
    }

    void probedPortsTellTheReader()
    {
        // COM1 has the reader; COM2 leads nowhere; the ports Wine made of the machine's own
        // are /dev/null here, and open as no serial line.
        SimulatedReader reader;
        QFile::remove(com2Link);
        const Run run = windowsAlone({QStringLiteral("ports"), QStringLiteral("--probe")}, reader);
        QCOMPARE(run.status, 0);
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QVERIFY2(lines.at(0).startsWith("1\tCOM1\t") &&
                     lines.at(0).endsWith("\tZR READER V3.0\tID001\tID002"),
                 run.out.constData());
        QVERIFY2(lines.size() >= 2 && lines.at(1).startsWith("2\tCOM2\t") &&
                     lines.at(1).contains("\tnot opened: "),
                 run.out.constData());
        QCOMPARE(run.wire, QByteArray("V\rw\r"));
    }

    void aPortGivenByItsComName()
    {
        SimulatedReader reader;
        const Run run = windowsAlone(
            {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("identify")}, reader);
        QCOMPARE(run.status, 0);
        QCOMPARE(run.wire, QByteArray("V\rV\r"));
    }

    void aPortAnotherProgramHoldsIsInUse()
    {
        // A long upload at the line's pace holds COM1 while a second program tries it.
        SimulatedReader reader;
        QList<QByteArray> many;
        for (int i = 0; i < 40; ++i)
            many << "RECORD " + QByteArray::number(i);
        prepare(reader, many, true);
        QFile::remove(com1Link);
        QVERIFY(QFile::link(reader.devicePath(), com1Link));
        QProcess holder;
        holder.setWorkingDirectory(folder.path());
        holder.start(QStringLiteral("wine"),
                     {windowsProgram, QStringLiteral("upload"), QStringLiteral("held.txt")});
        QVERIFY(reader.waitForReceived(6, 20000)); // "V\rlr\r" and the first "l"
        QProcess second;
        second.start(QStringLiteral("wine"), {windowsProgram, QStringLiteral("identify")});
        QVERIFY(second.waitForFinished(60000));
        const QByteArray errors = second.readAllStandardError();
        QCOMPARE(second.exitCode(), 3);
        QVERIFY2(errors.contains("in use by another program"), errors.constData());
        QVERIFY(holder.waitForFinished(120000));
        QCOMPARE(holder.exitCode(), 0);
        // The second program sent nothing: the wire holds the upload alone.
        QVERIFY(!reader.received().contains("V\rV\r"));
    }

    void aCollectWaitsForTheOneUnderWayIntoItsFolder()
    {
        // Two readers, two ports, one folder: the second collect waits for the folder's lock
        // and then appends its records after the first one's, none between them.
        SimulatedReader first, second;
        QList<QByteArray> firsts, seconds;
        for (int i = 0; i < 30; ++i) {
            firsts << "FIRST " + QByteArray::number(i);
            seconds << "SECOND " + QByteArray::number(i);
        }
        prepare(first, firsts, true);
        prepare(second, seconds, false);
        QFile::remove(com1Link);
        QFile::remove(com2Link);
        QVERIFY(QFile::link(first.devicePath(), com1Link));
        QVERIFY(QFile::link(second.devicePath(), com2Link));
        const QString work = folder.filePath(QStringLiteral("two-collects"));
        QDir().mkpath(work);
        QProcess holder;
        holder.setWorkingDirectory(work);
        holder.start(QStringLiteral("wine"),
                     {windowsProgram, QStringLiteral("collect"), QStringLiteral("days")});
        QVERIFY(first.waitForReceived(12, 20000)); // its records have begun
        QProcess waiting;
        waiting.setWorkingDirectory(work);
        waiting.start(QStringLiteral("wine"),
                      {windowsProgram, QStringLiteral("--port"), QStringLiteral("2"),
                       QStringLiteral("collect"), QStringLiteral("days")});
        QVERIFY(holder.waitForFinished(120000));
        QVERIFY(waiting.waitForFinished(120000));
        QCOMPARE(holder.exitCode(), 0);
        QCOMPARE(waiting.exitCode(), 0);
        const QByteArray told = waiting.readAllStandardError();
        QVERIFY2(told.contains("Waiting for the collect under way into"), told.constData());
        const QMap<QString, QByteArray> files = filesUnder(work);
        QByteArray dayFile;
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.key().endsWith(QLatin1String(".txt")))
                dayFile = it.value();
        QByteArray expected;
        for (const QByteArray& record : firsts + seconds)
            expected += record + "\r\r\n";
        QCOMPARE(dayFile, expected);
    }

    void ctrlCStopsAnUploadAfterTheRecordInFlight()
    {
        // Wine tells SIGINT to the program as the console's Ctrl+C.
        SimulatedReader reader;
        QList<QByteArray> many;
        for (int i = 0; i < 600; ++i)
            many << "RECORD " + QByteArray::number(i);
        prepare(reader, many, true);
        QFile::remove(com1Link);
        QVERIFY(QFile::link(reader.devicePath(), com1Link));
        const QString work = folder.filePath(QStringLiteral("interrupted"));
        QDir().mkpath(work);
        QProcess upload;
        upload.setWorkingDirectory(work);
        upload.start(QStringLiteral("wine"),
                     {windowsProgram, QStringLiteral("upload"), QStringLiteral("up.txt")});
        QVERIFY(reader.waitForReceived(40, 20000)); // well into the records
        QCOMPARE(::kill(pid_t(upload.processId()), SIGINT), 0);
        QVERIFY(upload.waitForFinished(60000));
        QCOMPARE(upload.exitCode(), 130);
        const QByteArray told = upload.readAllStandardError();
        const QRegularExpression saved(QStringLiteral("Records saved: (\\d+)"));
        const QRegularExpressionMatch match = saved.match(QString::fromLatin1(told));
        QVERIFY2(told.startsWith("Upload stopped") && match.hasMatch(), told.constData());
        const int count = match.captured(1).toInt();
        QVERIFY2(count > 0 && count < many.size(), told.constData());
        QFile file(work + QStringLiteral("/up.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray expected;
        for (int i = 0; i < count; ++i)
            expected += many.at(i) + "\r\r\n";
        QCOMPARE(file.readAll(), expected);
    }

    void aReaderUnpluggedMidUpload()
    {
        // The line hangs up part way through the second record's answer: both programs stop
        // with the records they had, and say so alike.
        const auto unplug = [](SimulatedReader& reader) {
            reader.queueReply("l", {heldRecords.at(0) + '\r'});
            SimulatedReader::Reply cut;
            cut.bytes = heldRecords.at(1) + '\r';
            cut.hangUpAfter = 5;
            reader.queueReply("l", cut);
        };
        SimulatedReader linuxReader, windowsReader;
        prepare(linuxReader, heldRecords, false);
        prepare(windowsReader, heldRecords, false);
        unplug(linuxReader);
        unplug(windowsReader);
        const QString linuxFolder = folder.filePath(QStringLiteral("linux-unplugged"));
        const QString windowsFolder = folder.filePath(QStringLiteral("windows-unplugged"));
        QDir().mkpath(linuxFolder);
        QDir().mkpath(windowsFolder);
        const QStringList upload{QStringLiteral("upload"), QStringLiteral("up.txt")};
        const Run onLinux = runOn(false, linuxReader, linuxFolder, {upload});
        const Run onWindows = runOn(true, windowsReader, windowsFolder, {upload});
        QVERIFY2(onLinux.status != 0 && !onLinux.errors.isEmpty(), onLinux.errors.constData());
        QCOMPARE(onWindows.status, onLinux.status);
        QCOMPARE(onWindows.wire, onLinux.wire);
        QCOMPARE(onWindows.files, onLinux.files);
        QCOMPARE(QByteArray(onWindows.errors).replace("\r\n", "\n"), onLinux.errors);
    }

    void postgresqlIsRefusedPlainly()
    {
        SimulatedReader reader;
        const Run run = windowsAlone(
            {QStringLiteral("collect"), QStringLiteral("postgresql://zr@localhost/zr")}, reader);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.errors.contains("PostgreSQL targets are not in the Windows build"),
                 run.errors.constData());
        QVERIFY(reader.received().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWineReader)
#include "tst_wine_reader.moc"
