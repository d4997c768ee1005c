// The upload: what is asked of the save dialog, the bytes on the wire, the file byte for byte,
// the progress label, and every way it can end early.
#include "mainwindow/upload_panel.h"
#include "operations/upload.h"
#include "operations/upload_file.h"
#include "prompts/file_to_write.h"
#include "support/file_size_limit.h"
#include "support/operation_checks.h"
#include "support/reader_texts.h"
#include "support/while_waiting.h"
#include "widgets/qt_prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>
#include <unistd.h>

using Reply = SimulatedReader::Reply;
using Records = QList<QByteArray>;

using namespace ReaderTexts;

class TestUpload : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QTemporaryDir settingsHome;

    QLabel* label33() { return f->control<QLabel>("Label33"); }
    UploadPanel* upload() { return f->window.findChild<UploadPanel*>("upload"); }
    void queueAnswers(const Records& answers)
    {
        for (const QByteArray& answer : answers)
            f->reader.queueReply("l", Reply{answer});
    }
    void showActive()
    {
        f->window.show();
        f->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
    }
    // Whatever way the upload ended, nothing is left holding the port or showing progress.
    void verifyReleased()
    {
        QVERIFY(!f->comm1.portOpen());
        QVERIFY(label33()->isHidden());
    }

private slots:
    void initTestCase()
    {
        // Qt's own file dialog remembers its state in the user's settings; keep them untouched.
        QVERIFY(settingsHome.isValid());
        qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());
    }
    void init()
    {
        f = std::make_unique<WindowFixture>();
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath("upload.txt");
        f->prompts.savePath = path;
    }
    void cleanup()
    {
        f.reset();
        dir.reset();
    }

    void asksForATextFileAndKeepsThePath()
    {
        QVERIFY(upload()->uploadpath().isEmpty());
        f->click("Command8");
        QCOMPARE(f->prompts.saveRequests.size(), 1);
        const Prompts::SaveRequest request = f->prompts.saveRequests.constFirst();
        QCOMPARE(request.defaultExt, QString("txt"));
        QCOMPARE(request.fileName, QString("upload.txt"));
        QCOMPARE(request.filter, QString("Text (*.txt)|*.txt"));
        QVERIFY(request.confirmOverwrite);
        QCOMPARE(upload()->uploadpath(), path);

        // Cancelling the next one leaves the path as it was.
        f->prompts.savePath = std::nullopt;
        f->click("Command8");
        QCOMPARE(upload()->uploadpath(), path);
    }

    void cancelTouchesNeitherPortNorFile()
    {
        f->prompts.savePath = std::nullopt;
        f->click("Command8");
        QCOMPARE(f->prompts.saveRequests.size(), 1);
        QVERIFY(f->prompts.boxes.isEmpty());
        QVERIFY(!f->reader.waitForReceived(1, 300));
        QVERIFY(!QFile::exists(path));
        verifyReleased();
    }

    // The reader answers successive "l" requests with these bytes, exactly.
    void fileByteForByte_data()
    {
        QTest::addColumn<Records>("answers");
        QTest::addColumn<QByteArray>("stale");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");

        QByteArray everyByteButCr;
        for (int code = 0; code < 256; ++code) {
            if (code != '\r')
                everyByteButCr += char(code);
        }
        const QByteArray none;
        QTest::newRow("every byte value but CR") << Records{everyByteButCr + '\r', "END\r"} << none
                                                 << fileFor({everyByteButCr}) << uploadComplete;
        QTest::newRow("bare CR is an empty record")
            << Records{"\r", "A1\r", "END\r"} << none << fileFor({"", "A1"}) << uploadComplete;
        QTest::newRow("END first: an empty file")
            << Records{"END\r"} << none << QByteArray() << uploadComplete;
        QTest::newRow("END first replaces an existing file")
            << Records{"END\r"} << QByteArray("OLD RECORD\r\r\n").repeated(20) << QByteArray()
            << uploadComplete;
        QTest::newRow("records that only look like END")
            << Records{"ENDX\r", "END \r", "EN\r", "XEND\r", "END\r"} << none
            << fileFor({"ENDX", "END ", "EN", "XEND"}) << uploadComplete;
        QTest::newRow("END followed by silence ends normally")
            << Records{"R1\r", "END"} << none << fileFor({"R1"}) << uploadComplete;
        // A record is whole only when its CR comes: whatever came before silence is not one.
        QTest::newRow("three characters then silence: earlier records kept")
            << Records{"R1\r", "ABC"} << none << fileFor({"R1"}) << commError;
        QTest::newRow("a record cut off by silence is not kept")
            << Records{"R1\r", "RECORD-2 PART"} << none << fileFor({"R1"}) << commError;
        QTest::newRow("two characters then silence: earlier records kept")
            << Records{"R1\r", "R2\r", "AB"} << none << fileFor({"R1", "R2"}) << commError;
        QTest::newRow("no answer at all: an empty file")
            << Records{""} << none << QByteArray() << commError;
        QTest::newRow("a record of the full 500 characters")
            << Records{QByteArray(500, 'x') + '\r', "R2\r", "END\r"} << none
            << fileFor({QByteArray(500, 'x'), "R2"}) << uploadComplete;
        QTest::newRow("a line past 500 characters is not cut into a record")
            << Records{"R1\r", QByteArray(501, 'x') + '\r'} << none << fileFor({"R1"}) << commError;
        // A reader that ends its lines with CR alone keeps every byte of its records.
        QTest::newRow("records that begin with LF")
            << Records{"\nR1\r", "\n\r", "\n\nR3\r", "END\r"} << none
            << fileFor({"\nR1", "\n", "\n\nR3"}) << uploadComplete;
        QTest::newRow("a NUL flood is not a record")
            << Records{"R1\r", QByteArray(3000, '\0')} << none << fileFor({"R1"}) << commError;
    }
    void fileByteForByte()
    {
        QFETCH(Records, answers);
        QFETCH(QByteArray, stale);
        QFETCH(QByteArray, file);
        QFETCH(QString, message);

        if (!stale.isEmpty()) {
            QFile existing(path);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write(stale);
        }
        queueAnswers(answers);
        f->click("Command8");

        // Replacing the file there is asked first (and answered Yes).
        const QStringList told =
            stale.isEmpty() ? QStringList{message} : QStringList{replaceQuestion(path), message};
        QCOMPARE(f->prompts.texts(), told);
        QCOMPARE(contents(path), file);
        const QByteArray wire = uploadWire(answers.size());
        QCOMPARE(f->wire(int(wire.size())), wire);
        verifyReleased();
    }

    // The file written is the name chosen with ".txt" added when it has no extension, and
    // replacing a file is asked about once, naming that file. "No" brings the dialog back.
    void replacingIsAskedAboutTheFileWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QList<Prompts::Answer>>("answers");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("asked");
        using A = Prompts::Answer;
        QTest::newRow("bare name, its .txt there: asked, Yes")
            << "data" << QStringList{"data.txt"} << QList<A>{A::Yes} << "data.txt" << true;
        QTest::newRow("bare name, its .txt there: asked, No, then another name")
            << "data" << QStringList{"data.txt"} << QList<A>{A::No} << "other.txt" << true;
        QTest::newRow("bare name, only the bare file there: not asked")
            << "data" << QStringList{"data"} << QList<A>{} << "data.txt" << false;
        QTest::newRow("bare name, nothing there")
            << "data" << QStringList{} << QList<A>{} << "data.txt" << false;
        QTest::newRow("name with .txt there: asked, Yes")
            << "data.txt" << QStringList{"data.txt"} << QList<A>{A::Yes} << "data.txt" << true;
        QTest::newRow("another extension kept")
            << "notes.csv" << QStringList{} << QList<A>{} << "notes.csv" << false;
    }
    void replacingIsAskedAboutTheFileWritten()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, existing);
        QFETCH(QList<Prompts::Answer>, answers);
        QFETCH(QString, written);
        QFETCH(bool, asked);
        const QByteArray old = "OLD RECORD\r\r\n";
        for (const QString& name : existing) {
            QFile file(dir->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        f->reader.setRecords({"R1"});
        f->prompts.savePath = dir->filePath(typed);
        f->prompts.answers = answers;
        // After a No the dialog comes back and the user picks another name.
        if (answers.value(0) == Prompts::Answer::No)
            f->prompts.onMessage = [&] { f->prompts.savePath = dir->filePath("other"); };

        f->click("Command8");

        const QString question =
            replaceQuestion(dir->filePath(typed.contains('.') ? typed : typed + ".txt"));
        const QStringList told =
            asked ? QStringList{question, uploadComplete} : QStringList{uploadComplete};
        QCOMPARE(f->prompts.texts(), told);
        if (asked)
            QCOMPARE(f->prompts.boxes.constFirst().buttons, Prompts::Buttons::YesNo);
        QCOMPARE(f->prompts.saveRequests.size(), answers.value(0) == Prompts::Answer::No ? 2 : 1);
        QCOMPARE(contents(dir->filePath(written)), fileFor({"R1"}));
        QCOMPARE(upload()->uploadpath(), dir->filePath(written));
        for (const QString& name : existing) {
            if (name != written)
                QCOMPARE(contents(dir->filePath(name)), old);
        }
        verifyReleased();
    }

    // Refusing to replace and cancelling the dialog that comes back: nothing is touched.
    void refusedReplaceThenCancelled()
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("KEEP\r\r\n");
        file.close();
        f->prompts.answers = {Prompts::Answer::No};
        f->prompts.onMessage = [&] { f->prompts.savePath = std::nullopt; };

        f->click("Command8");

        QCOMPARE(f->prompts.texts(), QStringList{replaceQuestion(path)});
        // Enter out of habit keeps the file.
        QCOMPARE(f->prompts.boxes.first().defaultButton, Prompts::Default::Second);
        QCOMPARE(f->prompts.saveRequests.size(), 2);
        QCOMPARE(f->prompts.saveRequests.at(1).fileName, path); // the dialog shows it again
        QCOMPARE(contents(path), QByteArray("KEEP\r\r\n"));
        QVERIFY(!f->reader.waitForReceived(1, 300));
        verifyReleased();
    }

    void thousandsOfRecordsArriveIntact()
    {
        // Any byte but CR; mostly short records, now and then one of the full 500 characters.
        // A fixed seed gives the same records on every run.
        QRandomGenerator random(4711);
        Records records;
        while (records.size() < 3000) {
            const int length = records.size() % 500 == 7 ? 500 : int(random.bounded(41));
            QByteArray record(length, '\0');
            for (char& byte : record) {
                do
                    byte = char(random.bounded(256));
                while (byte == '\r');
            }
            if (record != "END")
                records << record;
        }
        f->reader.setRecords(records);
        f->click("Command8");

        QCOMPARE(f->prompts.texts(), QStringList{uploadComplete});
        const QByteArray file = contents(path);
        QCOMPARE(file.count("\r\r\n"), qsizetype(records.size()));
        QVERIFY(file == fileFor(records));
        QCOMPARE(label33()->text(), ReaderUpload::progressText(records.size()));
        verifyReleased();
    }

    // A reader that ends its lines with CR LF: every LF ends its line, whenever it comes, and
    // the end marker is found.
    void crLfReaderGivesTheSameFile_data()
    {
        QTest::addColumn<bool>("linePace");
        QTest::newRow("at once") << false;
        QTest::newRow("at the line's pace") << true;
    }
    void crLfReaderGivesTheSameFile()
    {
        QFETCH(bool, linePace);
        const Records records{"R1", "", "\nR3", "END2", "R5"};
        f->reader.setRecords(records);
        f->reader.setCrLfLineEnds(true);
        f->reader.setStartAnswered(true);
        f->reader.setLinePace(linePace);
        f->click("Command8");

        QCOMPARE(f->prompts.texts(), QStringList{uploadComplete});
        QCOMPARE(contents(path), fileFor({"R1", "", "\nR3", "END2", "R5"}));
        const QByteArray wire = uploadWire(records.size() + 1);
        QCOMPARE(settledWire(*f, int(wire.size())), wire);
        verifyReleased();
    }

    // The start of the upload may go unanswered: that costs one reply interval before the
    // first request, not one per record.
    void unansweredStartCostsOneInterval()
    {
        Records records;
        for (int i = 0; i < 40; ++i)
            records << "RECORD-" + QByteArray::number(i);
        f->reader.setRecords(records);
        QElapsedTimer took;
        took.start();
        f->click("Command8");
        const qint64 elapsedMs = took.elapsed();

        QCOMPARE(f->prompts.texts(), QStringList{uploadComplete});
        QCOMPARE(contents(path), fileFor(records));
        // One interval is 250 ms; one per record would be 10 s.
        QVERIFY2(elapsedMs >= 250 && elapsedMs < 2500, qPrintable(QString::number(elapsedMs)));
    }

    // Escape in the main window stops a running upload once the record in flight is in.
    void escapeStopsTheUpload_data()
    {
        QTest::addColumn<bool>("linePace");
        QTest::addColumn<int>("recordsBeforeEscape");
        QTest::addColumn<QString>("focus");
        QTest::newRow("at once, before the first record") << false << 0 << "Option1";
        // The record length box lets only digits through; Escape still reaches the window.
        QTest::newRow("at the line's pace, after five records, typing a length")
            << true << 5 << "Text3";
    }
    void escapeStopsTheUpload()
    {
        QFETCH(bool, linePace);
        QFETCH(int, recordsBeforeEscape);
        QFETCH(QString, focus);
        Records records;
        for (int i = 0; i < 500; ++i)
            records << QByteArray::number(i).rightJustified(30, '0');
        f->reader.setRecords(records);
        f->reader.setLinePace(linePace);
        f->reader.setThinkTime(10);
        showActive();
        f->control(qPrintable(focus))->setFocus();
        // Pressed while the request after the given records is on its way: it is answered,
        // written and counted before the upload stops.
        whileWaiting(
            this, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
            [&] { return f->reader.received().count("l\r") > recordsBeforeEscape; });
        f->click("Command8");

        const QByteArray wire = settledWire(*f, 0);
        const int requests = int(wire.count("l\r"));
        QCOMPARE(requests, recordsBeforeEscape + 1);
        QCOMPARE(wire, uploadWire(requests));
        QCOMPARE(contents(path), fileFor(records.mid(0, requests)));
        QCOMPARE(f->prompts.texts(),
                 QStringList{uploadStopped(requests, QDir::toNativeSeparators(path))});
        QCOMPARE(f->prompts.boxes.constFirst().buttons, Prompts::Buttons::Ok);
        QCOMPARE(f->prompts.boxes.constFirst().icon, Prompts::Icon::Exclamation);
        QCOMPARE(label33()->text(), ReaderUpload::progressText(requests));
        verifyReleased();

        // The next upload (into the same file, so replacing it is asked first) runs to its
        // end, and Escape outside an upload does nothing.
        f->prompts.clear();
        f->reader.setLinePace(false);
        f->reader.setRecords({"R1"});
        f->click("Command8");
        QCOMPARE(f->prompts.texts(), (QStringList{replaceQuestion(path), uploadComplete}));
        QCOMPARE(contents(path), fileFor({"R1"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(f->prompts.boxes.size(), 2);
        QCOMPARE(settledWire(*f, 0), wire + uploadWire(2));
    }

    void labelCountsWhileShownAndHidesAtTheEnd()
    {
        Records records;
        for (int i = 1; i <= 12; ++i)
            records << "RECORD" + QByteArray::number(i);
        f->reader.setRecords(records);

        // Every change the user could see while the upload runs; the count repaints during the
        // next request's wait.
        QList<QPair<bool, QString>> seen;
        QTimer sampler;
        sampler.setInterval(0);
        connect(&sampler, &QTimer::timeout, this, [&] {
            const QPair<bool, QString> now{label33()->isVisibleTo(&f->window), label33()->text()};
            if (seen.isEmpty() || seen.constLast() != now)
                seen << now;
        });
        sampler.start();
        f->click("Command8");
        sampler.stop();

        // Hidden during the reader check, shown with its old text until the first record.
        QList<QPair<bool, QString>> expected{{false, QString()}, {true, QString()}};
        for (int count = 1; count <= 12; ++count)
            expected << qMakePair(true, ReaderUpload::progressText(count));
        QCOMPARE(seen, expected);
        QCOMPARE(label33()->text(), QString("Records Uploaded: 00012"));
        QCOMPARE(f->prompts.texts(), QStringList{uploadComplete});
        verifyReleased();
    }

    void progressText_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << qint64(1) << "Records Uploaded: 00001";
        QTest::newRow("twelve") << qint64(12) << "Records Uploaded: 00012";
        QTest::newRow("16-bit top") << qint64(32767) << "Records Uploaded: 32767";
        QTest::newRow("past 16 bits") << qint64(32768) << "Records Uploaded: 32768";
        QTest::newRow("five digits full") << qint64(99999) << "Records Uploaded: 99999";
        QTest::newRow("six digits") << qint64(100000) << "Records Uploaded: 100000";
        QTest::newRow("past 32 bits") << qint64(4294967296) << "Records Uploaded: 4294967296";
    }
    void progressText()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(ReaderUpload::progressText(count), text);
    }

    // Failures before the file: the standard messages, and no file.
    void noFileWithoutAReader_data() { addFrameFailureRows({"Command8"}); }
    void noFileWithoutAReader()
    {
        QFETCH(QString, button);
        QFETCH(FrameFailure, failure);
        QFETCH(QString, message);
        QFETCH(QByteArray, wire);
        arrange(*f, failure);
        f->click(qPrintable(button));

        QCOMPARE(f->prompts.texts(), QStringList{message});
        QCOMPARE(f->prompts.saveRequests.size(), failure == FrameFailure::NoPortSelected ? 0 : 1);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(f->wire(int(wire.size())), wire);
        QVERIFY(!f->reader.waitForReceived(int(wire.size()) + 1, 200));
        verifyReleased();
    }

    void fileFailures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("sizeLimit");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("kept");

        const struct {
            const char* name;
            const char* target;
            int sizeLimit;
            const char* action;
            const char* reason;
            int requests;
            int kept;
        } rows[] = {
            {"folder does not exist", "missing/upload.txt", -1, "Cannot create ",
             "No such file or directory", 0, -1},
            {"folder is a regular file", "plain/upload.txt", -1, "Cannot create ",
             "Not a directory", 0, -1},
            {"read-only folder", "locked/upload.txt", -1, "Cannot create ", "Permission denied", 0,
             -1},
            // A file that is there already, so replacing it is asked first, on a volume that
            // fills up as it is written.
            {"replaced, then full midway", "full.txt", 100, "Cannot write ", "File too large", 9,
             100},
            // Twelve bytes a line: eight lines and a third of the ninth fit.
            {"fills up midway", "upload.txt", 100, "Cannot write ", "File too large", 9, 100},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.target << row.sizeLimit << row.action << row.reason
                                    << row.requests << row.kept;
    }
    void fileFailures()
    {
        QFETCH(QString, target);
        QFETCH(int, sizeLimit);
        QFETCH(QString, action);
        QFETCH(QString, reason);
        QFETCH(int, requests);
        QFETCH(int, kept);

        if (target.startsWith("locked") && ::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QDir(dir->path()).mkdir("locked"));
        QVERIFY(QFile::setPermissions(dir->filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));
        QFile plain(dir->filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        const QString chosen = dir->filePath(target);
        if (target == "full.txt") {
            QFile there(chosen);
            QVERIFY(there.open(QIODevice::WriteOnly));
            there.write("an earlier upload\r\r\n");
        }
        f->prompts.savePath = chosen;
        Records records;
        for (int i = 0; i < 20; ++i)
            records << QByteArray("RECORD-") + QByteArray::number(i).rightJustified(2, '0');
        f->reader.setRecords(records);
        {
            std::optional<FileSizeLimit> limit;
            if (sizeLimit >= 0)
                limit.emplace(rlim_t(sizeLimit));
            f->click("Command8");
        }

        QStringList told{notSaved(action, chosen, reason)};
        if (target == "full.txt")
            told.prepend(replaceQuestion(chosen));
        QCOMPARE(f->prompts.texts(), told);
        QCOMPARE(f->prompts.boxes.constLast().icon, Prompts::Icon::Exclamation);
        const QByteArray wire = uploadWire(requests);
        QCOMPARE(f->wire(int(wire.size())), wire);
        if (kept >= 0)
            QCOMPARE(contents(chosen), fileFor(records).left(kept));
        verifyReleased();
    }

    void hangUpMidRecord_data()
    {
        QTest::addColumn<int>("bytesBeforeHangUp");
        QTest::newRow("at the request") << 0;
        QTest::newRow("two characters in") << 2;
        QTest::newRow("four characters in: a cut record is not kept") << 4;
    }
    void hangUpMidRecord()
    {
        QFETCH(int, bytesBeforeHangUp);
        queueAnswers({"R1\r", "R2\r"});
        f->reader.queueReply("l", Reply{"PARTIAL\r", 0, bytesBeforeHangUp});
        f->click("Command8");

        QCOMPARE(f->prompts.texts(), QStringList{commError});
        QCOMPARE(contents(path), fileFor({"R1", "R2"}));
        verifyReleased();
    }

    // A pause inside a record: shorter than the wait for a character, the record arrives
    // whole; longer, what came before it is only part of a record, and the rest comes too late.
    void recordWithAPause_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        QTest::newRow("a tenth of the wait")
            << 25 << fileFor({"R1", "R2", "RECORD-3", "R4"}) << uploadComplete << 5;
        QTest::newRow("twice the wait") << 500 << fileFor({"R1", "R2"}) << commError << 3;
    }
    void recordWithAPause()
    {
        QFETCH(int, pauseMs);
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(int, requests);
        queueAnswers({"R1\r", "R2\r"});
        Reply paused{"RECORD-3\r"};
        paused.pauseAfter = 4;
        paused.pauseMs = pauseMs;
        f->reader.queueReply("l", paused);
        queueAnswers({"R4\r", "END\r"});
        f->click("Command8");

        QCOMPARE(f->prompts.texts(), QStringList{message});
        QCOMPARE(contents(path), file);
        const QByteArray wire = uploadWire(requests);
        QCOMPARE(f->wire(int(wire.size())), wire);
        verifyReleased();
    }

    // The save dialog the user sees: a *.txt save dialog proposing upload.txt, which adds the
    // extension to a bare name and leaves the question before replacing a file to the upload
    // (a desktop's own dialog would ask about the name as typed).
    void productionSaveDialog()
    {
        QtPrompts prompts(&f->window);
        QStringList seen;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            seen << QString::number(dialog->acceptMode() == QFileDialog::AcceptSave)
                 << dialog->defaultSuffix() << dialog->nameFilters().join("|")
                 << QFileInfo(dialog->selectedFiles().value(0)).fileName()
                 << QString::number(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            dialog->setDirectory(dir->path());
            dialog->selectFile("data");
            static_cast<QDialog*>(dialog)->accept();
        });
        const Prompts::SaveRequest request{"txt", "upload.txt", "Text (*.txt)|*.txt", true};
        QCOMPARE(prompts.saveFile(request), std::optional<QString>(dir->filePath("data.txt")));
        QCOMPARE(seen, (QStringList{"1", "txt", "Text (*.txt)", "upload.txt", "1"}));

        QTimer::singleShot(0, this, [&] { QApplication::activeModalWidget()->close(); });
        QCOMPARE(prompts.saveFile(request), std::nullopt);
    }
};

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
