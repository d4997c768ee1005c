// The reader exchange routines against the simulated reader, through the real port, without a
// window.
#include "support/exchange_fixture.h"
#include "support/reader_texts.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using Reply = SimulatedReader::Reply;

using namespace ReaderTexts;

class TestReaderExchange : public QObject
{
    Q_OBJECT

    std::unique_ptr<ExchangeFixture> f;

    ReaderExchange& exchange() { return f->exchange; }

private slots:
    void init() { f = std::make_unique<ExchangeFixture>(); }
    void cleanup() { f.reset(); }

    // The reader answers "q" with the given bytes; getinput collects them.
    void getinput_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("leftWaiting");

        const struct {
            const char* name;
            QByteArray answer;
            int gapMs;
            int limit;
            bool complete;
            QByteArray reply;
            QByteArray leftWaiting;
        } rows[] = {
            {"bare CR", "\r", 0, 100, true, "", ""},
            {"past the limit without CR", "ABCDEFGHIJ", 0, 5, true, "ABCDE", "FGHIJ"},
            {"three then silence", "ABC", 0, 100, false, "ABC", ""},
            {"two then silence", "AB", 0, 100, false, "AB", ""},
            {"CR in mid-text", "AB\rCD", 0, 100, true, "AB", "CD"},
            {"gaps shorter than the interval", "A1B2\r", 10, 100, true, "A1B2", ""},
            {"bytes above 127 and NUL", QByteArray("\xe9\x00\xff\r", 4), 0, 100, true,
             QByteArray("\xe9\x00\xff", 3), ""},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.answer << row.gapMs << row.limit << row.complete
                                    << row.reply << row.leftWaiting;
    }
    void getinput()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, gapMs);
        QFETCH(int, limit);
        QFETCH(bool, complete);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, leftWaiting);

        f->reader.setReply("q", Reply{answer, gapMs});
        QVERIFY(exchange().opencomm());
        exchange().send("q\r");
        QByteArray datastr;
        QCOMPARE(exchange().getinput(datastr, limit, 100), complete);
        QCOMPARE(datastr, reply);
        QCOMPARE(ReaderExchange::usable(complete, datastr), complete || reply.size() >= 3);

        QTRY_COMPARE(f->comm1.inBufferCount(), int(leftWaiting.size()));
        QByteArray rest;
        while (f->comm1.inBufferCount() > 0)
            rest += f->comm1.input();
        QCOMPARE(rest, leftWaiting);
        exchange().closecomm();
    }

    void waitingCharactersAreTakenAtOnce()
    {
        // Were each character to wait for an event first, 500 of them would take 500 intervals.
        f->reader.setReply("q", Reply{QByteArray(500, 'x') + '\r'});
        QVERIFY(exchange().opencomm());
        exchange().send("q\r");
        QByteArray datastr;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(exchange().getinput(datastr, 500, 2000));
        QCOMPARE(datastr, QByteArray(500, 'x'));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void readerConnected_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("connected");
        QTest::newRow("identification line") << false << identificationLine + '\r' << true;
        QTest::newRow("bare CR") << false << QByteArray("\r") << true;
        QTest::newRow("no CR") << false << QByteArray("ZR") << false;
        QTest::newRow("no reader") << true << QByteArray() << false;
    }
    void readerConnected()
    {
        QFETCH(bool, silent);
        QFETCH(QByteArray, answer);
        QFETCH(bool, connected);
        f->reader.setSilent(silent);
        f->reader.setReply("V", Reply{answer});
        QVERIFY(exchange().opencomm());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(exchange().reader_connected(), connected);
        if (silent) // one wait of 100 ms, not more
            QVERIFY2(clock.elapsed() >= 95 && clock.elapsed() < 200,
                     qPrintable(QString::number(clock.elapsed())));
        if (answer == "\r")
            QVERIFY(exchange().replystr.isEmpty());
        exchange().closecomm();
        QCOMPARE(f->wire(2), QByteArray("V\r"));
        QVERIFY(f->prompts.boxes.isEmpty());
    }

    void openReaderWithoutReaderTellsAndCloses()
    {
        f->reader.setSilent(true);
        QCOMPARE(exchange().openReader(), Outcome::NotConnected);
        QCOMPARE(f->prompts.texts(), QStringList{notConnected});
        QVERIFY(!f->comm1.portOpen());
        QCOMPARE(f->wire(2), QByteArray("V\r"));
    }

    void messages()
    {
        exchange().commerror();
        exchange().notconnected();
        f->selectedPort = 0;
        QVERIFY(!exchange().portSelected());
        QCOMPARE(f->prompts.texts(), (QStringList{commError, notConnected, noPortSelected}));
        for (const auto& box : f->prompts.boxes) {
            QCOMPARE(box.buttons, Prompts::Buttons::Ok);
            QCOMPARE(box.icon, Prompts::Icon::None);
        }
    }

    void portThatCannotBeOpened()
    {
        f->selectedPort = 2;
        QVERIFY(!exchange().opencomm());
        QCOMPARE(f->prompts.texts(), QStringList{cannotOpen});
        QVERIFY(!f->comm1.portOpen());
        QCOMPARE(f->comm1.commPort(), 2);
    }

    void secondOpenDuringAReplyWaitLeavesTheFirstUndisturbed()
    {
        // A click dispatched while a reply is awaited starts a second operation: its open
        // fails, and the running exchange goes on with its port and its reply.
        f->reader.setReply("q", Reply{"RUNNING\r", 30});
        QVERIFY(exchange().opencomm());
        bool secondOpened = true;
        QObject thisRow; // the click goes with the row, even a row that failed before it
        QTimer::singleShot(50, &thisRow, [&] { secondOpened = exchange().opencomm(); });
        exchange().send("q\r");
        QByteArray datastr;
        QVERIFY(exchange().getinput(datastr, 100, 250));
        QCOMPARE(datastr, QByteArray("RUNNING"));
        QVERIFY(!secondOpened);
        QCOMPARE(f->prompts.texts(), QStringList{cannotOpen});
        QVERIFY(f->comm1.portOpen());
        exchange().send("after\r");
        exchange().closecomm();
        QCOMPARE(f->wire(8), QByteArray("q\rafter\r"));
    }

    // Answers to commands whose answers are not read come while the next steps run: they are
    // let come, then dropped, before the next command. A reader that sends none costs one
    // interval of silence, however many commands there were.
    void answersAreLetArriveThenDropped_data()
    {
        QTest::addColumn<int>("thinkMs");
        QTest::addColumn<int>("answered"); // of the two commands
        QTest::addColumn<bool>("crLf");
        QTest::newRow("both answered at once") << 0 << 2 << false;
        QTest::newRow("both answered after 25 ms") << 25 << 2 << false;
        QTest::newRow("both answered after 50 ms") << 50 << 2 << false;
        QTest::newRow("both answered after 50 ms, CR LF") << 50 << 2 << true;
        QTest::newRow("one answered after 25 ms") << 25 << 1 << false;
        QTest::newRow("none answered") << 0 << 0 << false;
    }
    void answersAreLetArriveThenDropped()
    {
        QFETCH(int, thinkMs);
        QFETCH(int, answered);
        QFETCH(bool, crLf);
        f->reader.setLinePace(true);
        f->reader.setThinkTime(thinkMs);
        f->reader.setCrLfLineEnds(crLf);
        for (int i = 0; i < 2; ++i)
            f->reader.queueReply(
                "q", Reply{i < answered ? QByteArray(crLf ? "OK\r\n" : "OK\r") : QByteArray()});
        QVERIFY(exchange().opencomm());
        QVERIFY(exchange().reader_connected());
        exchange().send("q\r");
        exchange().send("q\r");

        QElapsedTimer took;
        took.start();
        exchange().letAnswersArrive(2);
        const qint64 elapsedMs = took.elapsed();
        exchange().clearcomm();
        exchange().discardInput();
        exchange().send("V\r");
        QByteArray reply;
        QVERIFY(exchange().getinput(reply, 100, 250));
        exchange().closecomm();

        QCOMPARE(reply, identificationLine);
        if (answered == 2) // once the second CR is in, not an interval later
            QVERIFY2(elapsedMs < 250, qPrintable(QString::number(elapsedMs)));
        else // one interval of silence, not one per command
            QVERIFY2(elapsedMs >= 250 && elapsedMs < 500, qPrintable(QString::number(elapsedMs)));
    }

    // An LF right after the CR that ends a reply is the end of that line when the reader ends
    // its lines so; it may come after the next command has gone out. A reader that ends its
    // lines with CR alone keeps every byte of its replies, an LF at the start included.
    void lfAfterACr_data()
    {
        QTest::addColumn<QByteArray>("first");  // the answer to "q"
        QTest::addColumn<QByteArray>("second"); // the answer to "r"
        QTest::addColumn<QByteArray>("reply");  // what getinput gives for "r"

        QTest::newRow("CR LF, the LF after the next command")
            << QByteArray("ONE\r") << QByteArray("\nTWO\r\n") << QByteArray("TWO");
        QTest::newRow("CR LF, an empty reply")
            << QByteArray("ONE\r") << QByteArray("\n\r\n") << QByteArray();
        QTest::newRow("CR alone, a reply that begins with LF")
            << QByteArray("ONE\r") << QByteArray("\nTWO\r") << QByteArray("\nTWO");
        QTest::newRow("CR alone, a reply of one LF")
            << QByteArray("ONE\r") << QByteArray("\n\r") << QByteArray("\n");
        QTest::newRow("an LF inside a reply")
            << QByteArray("ONE\r") << QByteArray("T\nWO\r") << QByteArray("T\nWO");
    }
    void lfAfterACr()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, reply);
        f->reader.setReply("q", Reply{first});
        f->reader.setReply("r", Reply{second});
        QVERIFY(exchange().opencomm());
        QVERIFY(exchange().reader_connected());
        exchange().send("q\r");
        QByteArray got;
        QVERIFY(exchange().getinput(got, 100, 250));
        QCOMPARE(got, QByteArray("ONE"));
        exchange().clearcomm();
        exchange().discardInput();
        exchange().send("r\r");
        QVERIFY(exchange().getinput(got, 100, 250));
        QCOMPARE(got, reply);
        exchange().closecomm();
    }

    void lineHungUpMidReplyEndsTheWaitAsSilence()
    {
        f->reader.setReply("q", Reply{"PARTIAL REPLY\r", 0, 4});
        QVERIFY(exchange().opencomm());
        exchange().send("q\r");
        QByteArray datastr;
        QVERIFY(!exchange().getinput(datastr, 100, 250));
        QCOMPARE(datastr, QByteArray("PART"));
        exchange().closecomm();
    }
};

QTEST_GUILESS_MAIN(TestReaderExchange)
#include "tst_reader_exchange.moc"
