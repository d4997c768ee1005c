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
        f->reader.setRecords(operationRecords);
        f->window.findChild<ClockPanel*>()->setPcClock([] { return operationPcTime; });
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
        QTest::addColumn<int>("index"); // in operationRows()
        QTest::addColumn<LineReader>("reader");

        // Think times spread over the rows, 0 to 50 ms.
        const int thinkMs[] = {0, 10, 25, 50};
        for (int i = 0; i < operationRows().size(); ++i) {
            const char* name = operationRows()[i].name;
            QTest::addRow("%s, acknowledged, %d ms", name, thinkMs[i % 4])
                << i << LineReader{thinkMs[i % 4], true, false};
            QTest::addRow("%s, CR LF, acknowledged, %d ms", name, thinkMs[(i + 2) % 4])
                << i << LineReader{thinkMs[(i + 2) % 4], true, true};
        }
        // Where an answer is let come before the input is cleared, a reader that sends none
        // costs one reply interval.
        for (int i = 0; i < operationRows().size(); ++i) {
            const QByteArray button = operationRows()[i].button;
            if (button == "Command5" || button == "Command8")
                QTest::addRow("%s, no acknowledgements, 50 ms", operationRows()[i].name)
                    << i << LineReader{50};
        }
    }
    void everyOperation()
    {
        QFETCH(int, index);
        QFETCH(LineReader, reader);
        const OperationRow& row = operationRows()[index];
        const QString button = QString::fromLatin1(row.button);
        f->reader.setThinkTime(reader.thinkMs);
        f->reader.setStoresAnswered(reader.acknowledges);
        f->reader.setStartAnswered(reader.acknowledges);
        f->reader.setCrLfLineEnds(reader.crLf);

        clickThrough(*f, row);

        // What the operation tells the user.
        const QMap<QString, QStringList> told{
            {"Command7", {deleteWarning, switchesWarning, parametersSet}},
            {"Command9", {readerCleared}},
            {"Command8", {uploadComplete}},
        };
        QCOMPARE(settledWire(*f, int(row.wire.size())), row.wire);
        QCOMPARE(f->prompts.texts(), told.value(button));
        QVERIFY(!f->comm1.portOpen());

        // What the reader holds and the window shows afterwards.
        const char switchValue = row.arguments.value(1) == QLatin1String("on") ? '1' : '0';
        if (button == "Command1") {
            QCOMPARE(text("Text1"), QString::fromLatin1(identificationLine));
        } else if (button == "Command4") {
            QCOMPARE(text("Text4"), QString("ID001"));
            QCOMPARE(text("Text5"), QString("ID002"));
        } else if (button == "Command5") {
            QCOMPARE(f->reader.identifiers(), QByteArray("AB   CDE  "));
            QCOMPARE(text("Text4"), QString("AB   "));
        } else if (button == "Command6") {
            QCOMPARE(label("Label10"), QString("12/31/1999  23:59:59"));
        } else if (button == "Command3") {
            QCOMPARE(f->reader.clock(), QByteArray("261216184955"));
            QCOMPARE(label("Label10"), QString("12/16/2026  18:49:55"));
        } else if (button == "Command2") {
            QCOMPARE(f->reader.rs232Logging(), switchValue);
        } else if (button == "Command10") {
            QCOMPARE(f->reader.duplicateChecking(), switchValue);
        } else if (button == "Command11") {
            QCOMPARE(f->reader.commaDelimited(), switchValue);
        } else if (button == "Command7") {
            // The six characters after the backslash, before the CR.
            QCOMPARE(f->reader.storageParameters(), row.wire.mid(3, 6));
        } else if (button == "Command9") {
            QVERIFY(f->reader.records().isEmpty());
        } else if (button == "Command8") {
            QCOMPARE(contents(*f->prompts.savePath), fileFor(operationRecords));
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
