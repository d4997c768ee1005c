// Every operation against a reader on a 9600-baud line: each byte takes 1/960 s each way and
// the reader thinks before it answers, so answers come well after the steps that follow their
// commands. A reader may answer the commands that only store something and the start of an
// upload, and may end its lines with CR LF; none of that changes what the user sees, what the
// reader is sent or what the upload file holds.
#include "mainwindow/clock_panel.h"
#include "support/exchange_fixture.h"
#include "support/operation_checks.h"
#include "support/reader_texts.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>

// How the reader on the line behaves.
struct LineReader {
    int thinkMs = 0;
    bool acknowledges = false; // answers store commands and "lr" with a line end
    bool crLf = false;
};
Q_DECLARE_METATYPE(LineReader)

using namespace ReaderTexts;

namespace
{

const QList<QByteArray> records{QByteArray(30, 'A'), "R2 " + QByteArray(27, 'b'),
                                QByteArray("R3, with, commas")};

const QDateTime pcTime{QDate(2019, 3, 7), QTime(8, 9, 10)};

} // namespace

class TestLinePace : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    std::unique_ptr<QTemporaryDir> dir;

    QString text(const char* name) { return f->control<QLineEdit>(name)->text(); }
    QString label(const char* name) { return f->control<QLabel>(name)->text(); }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        dir = std::make_unique<QTemporaryDir>();
        f->prompts.savePath = dir->filePath("upload.txt");
        f->reader.setLinePace(true);
        f->reader.setRecords(records);
        f->window.findChild<ClockPanel*>()->setPcClock([] { return pcTime; });
    }
    void cleanup()
    {
        f.reset();
        dir.reset();
    }

    // The main path of each operation. A reader that acknowledges sends its answers while the
    // operation's next steps run; one with CR LF line ends sends an LF after every CR.
    void everyOperation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<LineReader>("reader");

        const char* buttons[] = {"Command1", "Command4", "Command5",  "Command6",
                                 "Command3", "Command2", "Command10", "Command11",
                                 "Command7", "Command9", "Command8"};
        // Think times spread over the rows, 0 to 50 ms.
        const int thinkMs[] = {0, 10, 25, 50};
        int row = 0;
        for (const char* button : buttons) {
            QTest::addRow("%s, acknowledged, %d ms", button, thinkMs[row % 4])
                << button << LineReader{thinkMs[row % 4], true, false};
            QTest::addRow("%s, CR LF, acknowledged, %d ms", button, thinkMs[(row + 2) % 4])
                << button << LineReader{thinkMs[(row + 2) % 4], true, true};
            ++row;
        }
        // Where an answer is let come before the input is cleared, a reader that sends none
        // costs one reply interval.
        for (const char* button : {"Command5", "Command8"})
            QTest::addRow("%s, no acknowledgements, 50 ms", button) << button << LineReader{50};
    }
    void everyOperation()
    {
        QFETCH(QString, button);
        QFETCH(LineReader, reader);
        f->reader.setThinkTime(reader.thinkMs);
        f->reader.setStoresAnswered(reader.acknowledges);
        f->reader.setStartAnswered(reader.acknowledges);
        f->reader.setCrLfLineEnds(reader.crLf);
        f->control<QLineEdit>("Text3")->setText("12");
        f->control<QLineEdit>("Text4")->setText("AB");
        f->control<QLineEdit>("Text5")->setText("CD");

        f->click(qPrintable(button));

        // What the operation sends after the reader check, and what it tells the user.
        const QMap<QString, QByteArray> own{
            {"Command1", "V\r"},
            {"Command4", "w\r"},
            {"Command5", QByteArray("\0"
                                    "1AB   \r\0"
                                    "2CD   \rw\r",
                                    18)},
            {"Command6", "t\r"},
            {"Command3", "+1903070809101\rt\r"},
            {"Command2", "s1\r"},
            {"Command10", "d1\r"},
            {"Command11", "y1\r"},
            {"Command7", "\\012100\r"},
            {"Command9", "cl\r"},
            {"Command8", "lr\r" + QByteArray("l\r").repeated(int(records.size()) + 1)},
        };
        const QMap<QString, QStringList> told{
            {"Command7", {deleteWarning, switchesWarning, parametersSet}},
            {"Command9", {readerCleared}},
            {"Command8", {uploadComplete}},
        };
        QCOMPARE(settledWire(*f, int(own[button].size()) + 2), "V\r" + own[button]);
        QCOMPARE(f->prompts.texts(), told.value(button));
        QVERIFY(!f->comm1.portOpen());

        if (button == "Command1") {
            QCOMPARE(text("Text1"), QString::fromLatin1(identificationLine));
        } else if (button == "Command4") {
            QCOMPARE(text("Text4"), QString("ID001"));
            QCOMPARE(text("Text5"), QString("ID002"));
        } else if (button == "Command5") {
            QCOMPARE(f->reader.identifiers(), QByteArray("AB   CD   "));
            QCOMPARE(text("Text4"), QString("AB   "));
        } else if (button == "Command6") {
            QCOMPARE(label("Label10"), QString("12/31/1999  23:59:59"));
        } else if (button == "Command3") {
            QCOMPARE(f->reader.clock(), QByteArray("190307080910"));
            QCOMPARE(label("Label10"), QString("03/07/2019  08:09:10"));
        } else if (button == "Command2") {
            QCOMPARE(f->reader.rs232Logging(), '1');
        } else if (button == "Command10") {
            QCOMPARE(f->reader.duplicateChecking(), '1');
        } else if (button == "Command11") {
            QCOMPARE(f->reader.commaDelimited(), '1');
        } else if (button == "Command7") {
            QCOMPARE(f->reader.storageParameters(), QByteArray("012100"));
        } else if (button == "Command9") {
            QVERIFY(f->reader.records().isEmpty());
        } else if (button == "Command8") {
            QCOMPARE(contents(*f->prompts.savePath), fileFor(records));
            QCOMPARE(label("Label33"), QString("Records Uploaded: 00003"));
        }
    }

    // The line's own pace: an answer cannot come before its command has crossed the line,
    // the reader has thought and the answer has crossed back.
    void readerKeepsToTheLinesPace()
    {
        ExchangeFixture line;
        line.reader.setLinePace(true);
        line.reader.setThinkTime(20);
        QVERIFY(line.exchange.opencomm());
        QElapsedTimer took;
        took.start();
        line.exchange.send("V\r");
        QByteArray reply;
        QVERIFY(line.exchange.getinput(reply, 100, 250));
        const qint64 elapsedNs = took.nsecsElapsed();
        line.exchange.closecomm();
        QCOMPARE(reply, identificationLine);
        // Two bytes out, 20 ms, fifteen bytes back.
        const qint64 lineNs = 17 * SimulatedReader::byteTime.count() + 20000000;
        QVERIFY2(elapsedNs >= lineNs, qPrintable(QString::number(elapsedNs)));
    }
};

QTEST_MAIN(TestLinePace)
#include "tst_line_pace.moc"
