// What the window does while an operation waits for the reader: clicks on other buttons,
// typing, the terminal opened, the main window closed. Whatever a click starts meanwhile fails
// at opencomm and leaves the running operation its port, its reply and its file.
#include "mainwindow/upload_panel.h"
#include "operations/upload.h"
#include "prompts/file_to_write.h"
#include "support/operation_checks.h"
#include "support/reader_texts.h"
#include "support/while_waiting.h"
#include "terminal/term.h"
#include "terminal/terminal_launcher.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

using Reply = SimulatedReader::Reply;
using Records = QList<QByteArray>;

using namespace ReaderTexts;

namespace
{

const Records records{"R1", "R2", "R3"};

} // namespace

class TestWaitUnderEvents : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    std::unique_ptr<QTemporaryDir> dir;
    QString path;  // the running upload's file
    QString other; // what a second upload's dialog is given

    Term* term() { return f->window.findChild<TerminalLauncher*>()->term(); }
    QLineEdit* box(const char* name) { return f->control<QLineEdit>(name); }
    UploadPanel* upload() { return f->window.findChild<UploadPanel*>("upload"); }
    bool sentSoFar(const QByteArray& bytes, int times = 1)
    {
        return f->reader.received().count(bytes) >= times;
    }
    void verifyReleased()
    {
        QVERIFY(!f->comm1.portOpen());
        QVERIFY(!f->window.findChild<QTimer*>("Timer1")->isActive());
        QVERIFY(f->control<QLabel>("Label33")->isHidden());
        for (const char* button : {"Command2", "Command10", "Command11", "Command3", "Command6"})
            QVERIFY2(f->control(button)->isEnabled(), button);
    }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath("upload.txt");
        other = dir->filePath("other.txt");
        f->prompts.savePath = path;
        f->reader.setRecords(records);
        // A file the user keeps: nothing a failed operation does may touch it.
        QFile kept(other);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("KEEP\r\r\n");
    }
    void cleanup()
    {
        f.reset();
        dir.reset();
    }

    // Each button clicked while an upload waits for the reader's check. Only the steps before
    // the port are taken (the identification empties its box, the storage parameters ask
    // their two questions); then the open fails and the upload goes on, alone on the line.
    // A second upload has its own test below.
    void clickDuringAnUpload_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("told");
        const QStringList failed{cannotOpen};
        QTest::newRow("identification") << "Command1" << failed;
        QTest::newRow("read identifiers") << "Command4" << failed;
        QTest::newRow("write identifiers") << "Command5" << failed;
        QTest::newRow("read clock") << "Command6" << failed;
        QTest::newRow("set clock") << "Command3" << failed;
        QTest::newRow("RS232 logging") << "Command2" << failed;
        QTest::newRow("duplicate read checking") << "Command10" << failed;
        QTest::newRow("comma delimited mode") << "Command11" << failed;
        QTest::newRow("storage parameters")
            << "Command7" << QStringList{deleteWarning, switchesWarning, cannotOpen};
        QTest::newRow("clear reader data") << "Command9" << failed;
        QTest::newRow("terminal") << "Command12" << failed;
    }
    void clickDuringAnUpload()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, told);
        box("Text1")->setText("old");
        box("Text3")->setText("12");
        box("Text4")->setText("AB");
        box("Text5")->setText("CD");

        whileWaiting(this, [&] { f->click(qPrintable(button)); });
        f->click("Command8");

        QCOMPARE(f->prompts.texts(), told + QStringList{uploadComplete});
        QCOMPARE(contents(path), fileFor(records));
        QCOMPARE(settledWire(*f, 13), uploadWire(records.size() + 1));
        verifyReleased();
        QCOMPARE(box("Text1")->text(), button == "Command1" ? QString() : QString("old"));
        QCOMPARE(box("Text4")->text(), QString("AB"));
        QCOMPARE(box("Text5")->text(), QString("CD"));
        QCOMPARE(contents(other), QByteArray("KEEP\r\r\n"));
        if (button == "Command12") {
            QVERIFY(term()->isVisible());
            QVERIFY(!term()->holdsPort());
        }
    }

    // A second "Upload Reader Data" while one runs: its dialog may name another file, even one
    // the user agreed to replace, but its upload fails at the port. The running upload's
    // records still go to the file chosen for it, and the other file is left alone.
    void secondUploadWhileOneRuns_data()
    {
        QTest::addColumn<bool>("beforeTheFile");
        QTest::newRow("during the reader check") << true;
        QTest::newRow("during a record wait") << false;
    }
    void secondUploadWhileOneRuns()
    {
        QFETCH(bool, beforeTheFile);
        f->reader.setAnswerDelay("l", 25);
        auto secondUpload = [&] {
            f->prompts.savePath = other;
            f->click("Command8");
        };
        if (beforeTheFile)
            whileWaiting(this, secondUpload);
        else
            whileWaiting(this, secondUpload, [&] { return sentSoFar("l\r", 2); });
        f->click("Command8");

        QCOMPARE(f->prompts.texts(),
                 (QStringList{replaceQuestion(other), cannotOpen, uploadComplete}));
        QCOMPARE(f->prompts.saveRequests.size(), 2);
        QCOMPARE(contents(path), fileFor(records));
        QCOMPARE(contents(other), QByteArray("KEEP\r\r\n"));
        QCOMPARE(upload()->uploadpath(), other); // the path chosen last
        QCOMPARE(settledWire(*f, 13), uploadWire(records.size() + 1));
        verifyReleased();
    }

    // The identifier boxes stay editable while the read-back is awaited; the check is whether
    // the reader holds what was sent, whatever the boxes show by then.
    void readBackIsCheckedAgainstWhatWasSent_data()
    {
        QTest::addColumn<QByteArray>("readBack");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("stored; the box edited meanwhile") << QByteArray() << "XY" << QStringList();
        QTest::newRow("not stored; the box edited to match")
            << QByteArray("ZZ   CD   \r") << "ZZ   " << QStringList{idsNotSent};
    }
    void readBackIsCheckedAgainstWhatWasSent()
    {
        QFETCH(QByteArray, readBack);
        QFETCH(QString, typed);
        QFETCH(QStringList, told);
        if (!readBack.isNull())
            f->reader.setReply("w", Reply{readBack});
        f->reader.setAnswerDelay("w", 25);
        box("Text4")->setText("AB");
        box("Text5")->setText("CD");
        whileWaiting(
            this,
            [&] {
                box("Text4")->selectAll();
                QTest::keyClicks(box("Text4"), typed);
            },
            [&] { return sentSoFar("w\r"); });
        f->click("Command5");

        QCOMPARE(f->prompts.texts(), told);
        QCOMPARE(box("Text4")->text(), typed);
        QCOMPARE(settledWire(*f, 20), "V\r" + identifierWrites("AB   ", "CD   ") + "w\r");
        QCOMPARE(f->reader.identifiers(), QByteArray("AB   CD   "));
        verifyReleased();
    }

    // "Terminal Mode" while an operation holds the port: the terminal shows, cannot open the
    // port and says so; the operation finishes on its own line. Closed again before the
    // operation ends, it goes away without touching the port.
    void terminalOpenedDuringAnOperation_data()
    {
        QTest::addColumn<bool>("closedDuringTheWait");
        QTest::newRow("left open") << false;
        QTest::newRow("closed again during the wait") << true;
    }
    void terminalOpenedDuringAnOperation()
    {
        QFETCH(bool, closedDuringTheWait);
        f->reader.setAnswerDelay("w", 25);
        QPointer<Term> opened;
        whileWaiting(this, [&] {
            f->click("Command12");
            opened = term();
        });
        if (closedDuringTheWait)
            whileWaiting(
                this, [&] { opened->close(); }, [&] { return opened && sentSoFar("w\r"); });
        f->click("Command4");

        QCOMPARE(f->prompts.texts(), QStringList{cannotOpen});
        QCOMPARE(box("Text4")->text(), QString("ID001"));
        QCOMPARE(box("Text5")->text(), QString("ID002"));
        QCOMPARE(settledWire(*f, 4), QByteArray("V\rw\r"));
        verifyReleased();

        if (closedDuringTheWait) {
            QTRY_VERIFY(!opened);
        } else {
            // Still shown, without the port: it echoes what is typed and sends nothing.
            QVERIFY(opened && opened->isVisible() && !opened->holdsPort());
            auto* typing = opened->findChild<QPlainTextEdit*>("Text1");
            QTest::keyClick(typing, Qt::Key_A);
            QCOMPARE(typing->toPlainText(), QString("a"));
            QCOMPARE(settledWire(*f, 4), QByteArray("V\rw\r"));
        }
        // The port is free for the next operation.
        f->click("Command4");
        QCOMPARE(f->prompts.texts(), QStringList{cannotOpen});
        QCOMPARE(settledWire(*f, 8), QByteArray("V\rw\rV\rw\r"));
        verifyReleased();
    }

    // Closing the main window stops the running upload once the record in flight is in, and
    // ends the program without a word: every record asked for reaches its file, nothing more
    // is asked, and the port is released.
    void mainWindowClosedDuringAnUpload()
    {
        Records many;
        for (int i = 1; i <= 20; ++i)
            many << "RECORD-" + QByteArray::number(i);
        f->reader.setRecords(many);
        f->reader.setAnswerDelay("l", 5);
        f->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->window));

        QTimer::singleShot(0, this, [&] { f->click("Command8"); });
        whileWaiting(
            this, [&] { f->window.close(); }, [&] { return sentSoFar("l\r", 5); });
        QObject thisRow; // the limit goes with the row: a later exec() must not meet it
        QTimer::singleShot(10000, &thisRow, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);

        QVERIFY(!f->window.isVisible());
        QCOMPARE(f->prompts.texts(), QStringList());
        const QByteArray wire = settledWire(*f, 0);
        const int requests = int(wire.count("l\r"));
        QVERIFY2(requests >= 5 && requests < many.size(), wire.constData());
        QCOMPARE(wire, uploadWire(requests));
        QCOMPARE(contents(path), fileFor(many.mid(0, requests)));
        verifyReleased();
    }
};

QTEST_MAIN(TestWaitUnderEvents)
#include "tst_wait_under_events.moc"
