// How the terminal's boxes render bytes and bound their scrollback, without a port.
#include "terminal/caret.h"
#include "terminal/terminal_box.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

class TestTerminalBox : public QObject
{
    Q_OBJECT

    static QByteArray lines(int first, int count)
    {
        QByteArray bytes;
        for (int i = first; i < first + count; ++i)
            bytes += "L" + QByteArray::number(i).rightJustified(5, '0') + "\r\n";
        return bytes;
    }

private slots:
    void caretText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("printableFrom");
        QTest::addColumn<QString>("shown");
        const int typed = caret::typedPrintableFrom;
        const int received = caret::receivedPrintableFrom;
        QTest::newRow("typed letter") << QByteArray("a") << typed << "a";
        QTest::newRow("typed space") << QByteArray(" ") << typed << "^`";
        QTest::newRow("typed CR") << QByteArray("\r") << typed << "^M\n";
        QTest::newRow("received space") << QByteArray(" ") << received << " ";
        QTest::newRow("NUL, 1, LF, ESC, 31")
            << QByteArray("\0\x01\n\x1b\x1f", 5) << received << "^@^A^J^[^_";
        QTest::newRow("CR LF") << QByteArray("OK\r\n") << received << "OK^M\n^J";
        QTest::newRow("127 and above unchanged") << QByteArray("\x7f\x80\xe9\xff") << received
                                                 << QString::fromLatin1("\x7f\x80\xe9\xff");
    }
    void caretText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, printableFrom);
        QFETCH(QString, shown);
        QCOMPARE(caret::text(bytes, printableFrom), shown);
    }

    void oneLargeBatchShowsAsManySmallOnes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("batch");
        const int kept = terminal_box::keptLines;
        QTest::newRow("fewer lines than kept") << lines(0, 100) << lines(100, 50);
        QTest::newRow("overflow by the old lines") << lines(0, kept - 10) << lines(kept, 30);
        QTest::newRow("exactly as many lines as kept") << lines(0, 20) << lines(20, kept);
        QTest::newRow("more lines than kept, ending mid-line")
            << lines(0, 20) << lines(20, kept + 2500) + "partial";
        QTest::newRow("CR only, no text") << QByteArray("x") << QByteArray(kept + 1, '\r');
    }
    void oneLargeBatchShowsAsManySmallOnes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, batch);
        QPlainTextEdit whole, pieces;
        for (QPlainTextEdit* box : {&whole, &pieces}) {
            terminal_box::bound(*box);
            terminal_box::showReceived(*box, before);
        }
        terminal_box::showReceived(whole, batch);
        for (qsizetype at = 0; at < batch.size(); at += 997)
            terminal_box::showReceived(pieces, batch.mid(at, 997));

        QCOMPARE(whole.blockCount(), pieces.blockCount());
        QVERIFY(whole.blockCount() <= terminal_box::keptLines + 1);
        QCOMPARE(whole.toPlainText(), pieces.toPlainText());
        QVERIFY(whole.textCursor().atEnd());
    }

    void keepsAtLeastTheLastLines()
    {
        QPlainTextEdit box;
        terminal_box::bound(box);
        const int kept = terminal_box::keptLines;
        terminal_box::showReceived(box, lines(0, kept + 5000));
        // The LF of each line shows at the start of the next one.
        QCOMPARE(box.document()->firstBlock().text(), QString("^JL05000^M"));
        QCOMPARE(box.document()->lastBlock().text(), QString("^J"));
        QCOMPARE(box.blockCount(), kept + 1);
    }
};

QTEST_MAIN(TestTerminalBox)
#include "tst_terminal_box.moc"
