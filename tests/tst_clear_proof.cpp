// zr-reader collect --clear on a line that says something other than the reader's answers: a
// line that echoes, a reader logging live lines, an "END" cut by a pause, a line lost around
// "cl", a commit that takes too long. None of them costs or doubles a record across this
// collect and the next, and none clears a reader that was not shown empty.
#include "support/collect_texts.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "support/target_fixture.h"
#include "support/while_waiting.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <future>
#include <thread>

using namespace ReaderTexts;
using namespace CollectTexts;

namespace
{

using Arrange = std::function<void(SimulatedReader&)>;
using Answer = SimulatedReader::Reply;

const QList<QByteArray> held{"REC 1", "ENDOFSHIFT", "REC 3"};
const QByteArray later = "REC 4";

// The reader sends a line of its own right before (or after) its answer to the n-th "l".
Arrange liveLine(int request, bool before)
{
    return [=](SimulatedReader& reader) {
        reader.setAnswerAt("l", request, [before](const QByteArray& answer) {
            return Answer{before ? "LIVE 9\r" + answer : answer + "LIVE 9\r"};
        });
    };
}

// The answer to the n-th `command`, and then nothing more: the line is lost.
Arrange lostAfter(const QByteArray& command, int occurrence)
{
    return [=](SimulatedReader& reader) {
        reader.setAnswerAt(command, occurrence, [](const QByteArray& answer) {
            Answer lost{answer};
            lost.thenSilent = true;
            return lost;
        });
    };
}

QByteArray upload(int requests)
{
    return "V\rw\rlr\r" + QByteArray("l\r").repeated(requests);
}

} // namespace

Q_DECLARE_METATYPE(Arrange)

class TestClearProof : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    int made = 0;

    QString freshFolder() { return scratch.filePath(QStringLiteral("collect-%1").arg(++made)); }

private slots:
    // Each row: the first collect --clear on a line that misbehaves so, its status, words,
    // wire and what it stored; then, on a line that behaves, one more record on the reader and
    // a second collect --clear: every record stored once, in order, and the reader empty.
    void neitherLostNorDoubled_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("readerCleared");

        const int all = int(held.size());
        const QByteArray whole = upload(all + 1);
        QTest::newRow("a loopback plug")
            << Arrange([](SimulatedReader& r) { r.setEcho(true), r.setSilent(true); })
            << ExitStatus::readerFailed << echoRefused << QByteArray("V\r") << 0 << false;
        QTest::newRow("a modem in echo mode")
            << Arrange([](SimulatedReader& r) { r.setEcho(true); }) << ExitStatus::readerFailed
            << echoRefused << QByteArray("V\r") << 0 << false;
        QTest::newRow("a live line before the first answer")
            << liveLine(1, true) << ExitStatus::readerFailed << unaskedRefused << whole << 0
            << false;
        QTest::newRow("a live line after the first answer")
            << liveLine(1, false) << ExitStatus::readerFailed << unaskedRefused << whole << 0
            << false;
        QTest::newRow("a live line before the last answer")
            << liveLine(all, true) << ExitStatus::readerFailed << unaskedRefused << whole << 0
            << false;
        QTest::newRow("a live line after END")
            << liveLine(all + 1, false) << ExitStatus::readerFailed << unaskedRefused << whole << 0
            << false;
        // "ENDOFSHIFT" paused after its first three characters for twice the interval.
        QTest::newRow("END without its CR") << Arrange([](SimulatedReader& r) {
            r.setAnswerAt("l", 2, [](const QByteArray& answer) {
                return Answer{answer, 0, -1, 3, 500};
            });
        }) << ExitStatus::notCleared << endWithoutCr
                                            << upload(2) << 1 << false;
        QTest::newRow("the line lost after END")
            << lostAfter("l", all + 1) << ExitStatus::notCleared << clearNotShown << wire(all, true)
            << all << false;
        QTest::newRow("the line lost after cl") << lostAfter("cl", 1) << ExitStatus::notCleared
                                                << clearNotShown << wire(all, true) << all << true;
        QTest::newRow("a record read between cl and its proof") << Arrange([](SimulatedReader& r) {
            r.setAnswerAt("cl", 1,
                          [](const QByteArray& answer) { return Answer{answer + "LIVE 9\r"}; });
        }) << ExitStatus::notCleared << clearNotShown << wire(all, true)
                                                                << all << true;
    }
    void neitherLostNorDoubled()
    {
        QFETCH(Arrange, arrange);
        QFETCH(int, status);
        QFETCH(QString, told);
        QFETCH(QByteArray, sent);
        QFETCH(int, stored);
        QFETCH(bool, readerCleared);
        const QString folder = freshFolder();
        CommandLine line;
        line.reader.setRecords(held);
        arrange(line.reader);
        line.run({"collect", folder, "--clear"});
        QCOMPARE(line.status, status);
        QCOMPARE(line.errors.data(), consoleLines(told));
        QCOMPARE(settledWire(line.reader, int(sent.size())), sent);
        QCOMPARE(recordsIn(line, folder), fileFor(held.mid(0, stored)));
        QCOMPARE(line.reader.records().isEmpty(), readerCleared);

        // What the reader still sends of the first collect's answers goes before the second.
        QTest::qWait(600);
        line.reader.clearAnswersAt();
        line.reader.setEcho(false);
        line.reader.setSilent(false);
        line.reader.setRecords(line.reader.records() + QList<QByteArray>{later});
        line.run({"collect", folder, "--clear"});
        QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
        QCOMPARE(recordsIn(line, folder), fileFor(held + QList<QByteArray>{later}));
        QVERIFY(line.reader.records().isEmpty());
    }

    // Another program holds SQLite's write lock from "END" on for twice the bound: the commit
    // still ends, but "cl" does not go that night.
    void noClearPastTheBound()
    {
        const QString database = freshFolder() + ".db";
        const QString target = "sqlite:" + database;
        CommandLine line;
        line.reader.setRecords(held);
        line.run({"collect", target}); // the tables made, the records taken
        QCOMPARE(line.status, ExitStatus::done);
        line.reader.setRecords(held + QList<QByteArray>{later});
        line.reader.clearReceived();
        std::promise<void> holding;
        std::thread holder;
        whileWaiting(
            &line.comm1,
            [&] {
                holder = std::thread([&database, &holding] {
                    {
                        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
                        db.setDatabaseName(database);
                        QSqlQuery query(db);
                        if (db.open())
                            query.exec("BEGIN IMMEDIATE");
                        holding.set_value();
                        QThread::msleep(4000);
                        query.exec("ROLLBACK");
                    }
                    QSqlDatabase::removeDatabase("holder");
                });
                holding.get_future().wait();
            },
            [&line] { return line.reader.received().count("l\r") >= 5; });
        line.run({"collect", target, "--clear"});
        holder.join();
        QCOMPARE(line.status, ExitStatus::notCleared);
        const QByteArray errors = line.errors.data();
        QVERIFY2(errors.startsWith(consoleLines(notCleared).chopped(1) + "saving them took "),
                 errors.constData());
        QCOMPARE(line.out.data(), printed(1, 4, target));
        QCOMPARE(settledWire(line.reader, int(upload(5).size())), upload(5));
        QCOMPARE(recordsIn(line, target), fileFor(held + QList<QByteArray>{later}));
        QCOMPARE(line.reader.records().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestClearProof)
#include "tst_clear_proof.moc"
