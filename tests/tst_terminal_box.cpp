// How the terminal's boxes render bytes and bound their scrollback and their lines, without a
// port.
#include "terminal/caret.h"
#include "terminal/terminal_box.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

// Bytes are turned into text by Caret::text() and added to plain edit boxes by
// TerminalBox::showReceived(), with no window or port involved. The conversion is checked first,
// alone and with a line width; then whole boxes are filled past their limits. The main method is
// comparison: one box gets the bytes in a single call, another in small pieces, and both have to
// end up alike. Each box goes through TerminalBox::bound() before its first bytes, since that sets
// its limits.
class TestTerminalBox : public QObject
{
    Q_OBJECT

    static QByteArray lines(int first, int count)
    {
        // Each line is 8 bytes, such as "L00042\r\n", and the numbering starts at first, so
        // lines(0, 100) and lines(100, 50) follow on without a gap.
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
        // The two thresholds differ over the space: typed, it becomes a pair; received, it is
        // printable.
        const int typed = Caret::typedPrintableFrom;
        const int received = Caret::receivedPrintableFrom;
        QTest::newRow("typed letter") << QByteArray("a") << typed << "a";
        QTest::newRow("typed space") << QByteArray(" ") << typed << "^`";
        QTest::newRow("typed CR") << QByteArray("\r") << typed << "^M\n";
        QTest::newRow("received space") << QByteArray(" ") << received << " ";
        // The explicit length 5 keeps the leading NUL, which would otherwise end the literal. Each
        // code shows as itself plus 64: 10 gives "J", 31 gives "_".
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
        QCOMPARE(Caret::text(bytes, printableFrom), shown);
    }

    void linesBreakAtTheWidth_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("column"); // where the text starts
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("endColumn");
        // The width is 4 in these rows. Ten letters make 4 + 4 + 2, and the text ends at column 2.
        QTest::newRow("fills lines") << QByteArray("abcdefghij") << 0 << "abcd\nefgh\nij" << 2;
        QTest::newRow("goes on a line begun") << QByteArray("abc") << 2 << "ab\nc" << 1;
        // A full line is not broken until something follows it, so the end column is 4 and no
        // empty line appears.
        QTest::newRow("fills a line exactly") << QByteArray("abcd") << 0 << "abcd" << 4;
        // At column 3 one place is left and the pair needs two, so the break comes early. The
        // literal is split because "\x01d" would be read as the single code 1D.
        QTest::newRow("a caret pair stays whole") << QByteArray("abc\x01"
                                                                "d")
                                                  << 0 << "abc\n^Ad" << 3;
        // The pair for CR does not fit on the full line and moves to the next one; its own line
        // break follows it.
        QTest::newRow("CR where the line is full")
            << QByteArray("abcd\rx") << 0 << "abcd\n^M\nx" << 1;
        QTest::newRow("CR with room for its pair") << QByteArray("ab\rx") << 0 << "ab^M\nx" << 1;
        QTest::newRow("a line already longer than the width") << QByteArray("x") << 9 << "\nx" << 1;
        QTest::newRow("nothing") << QByteArray() << 3 << "" << 3;
    }
    void linesBreakAtTheWidth()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, column);
        QFETCH(QString, shown);
        QFETCH(int, endColumn);
        // The column is both input and result: the call moves it to where the text ends, so the
        // next batch can go on from there.
        QCOMPARE(Caret::text(bytes, Caret::receivedPrintableFrom, 4, column), shown);
        QCOMPARE(column, endColumn);
    }

    // A reader that never ends its line still fills a bounded box: the line is broken at the
    // box's width and the scrollback drops whole pieces of it.
    void aLineWithoutEndStaysBounded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lastLine");
        const int width = TerminalBox::lineWidth;
        // After the 6 characters of "begun ", the first line has room for 4090 more.
        QTest::newRow("letters") << QByteArray(20 * width + 100, 'x') << QString(106, 'x');
        // 40967 pairs: 2045 fill the first line, 19 lines take 2048 each, and 10 are left for the
        // last.
        QTest::newRow("caret pairs")
            << QByteArray(10 * width + 7, '\x01') << QString("^A").repeated(10);
        const QByteArray longLine = QByteArray(3 * width + 5, 'y') + "\r\n";
        QTest::newRow("long lines with ends") << longLine.repeated(4) + "tail" << QString("^Jtail");
        QTest::newRow("more long lines than kept")
            << longLine.repeated(8) + "tail" << QString("^Jtail");
    }
    void aLineWithoutEndStaysBounded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lastLine);
        const int kept = 6;
        QPlainTextEdit whole, pieces;
        for (QPlainTextEdit* box : {&whole, &pieces}) {
            TerminalBox::bound(*box);
            // Has to follow bound(), which sets a limit of its own. Six blocks make the overflow
            // quick to reach.
            box->setMaximumBlockCount(kept);
            TerminalBox::showReceived(*box, "begun ");
        }
        TerminalBox::showReceived(whole, bytes);
        // 1001 does not divide the line width, so the pieces end at changing places within a line,
        // and each call has to find the column where the previous one stopped.
        for (qsizetype at = 0; at < bytes.size(); at += 1001)
            TerminalBox::showReceived(pieces, bytes.mid(at, 1001));

        QCOMPARE(whole.toPlainText(), pieces.toPlainText());
        QCOMPARE(whole.blockCount(), kept);
        for (QTextBlock block = whole.document()->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() - 1 <= TerminalBox::lineWidth);
        QCOMPARE(whole.document()->lastBlock().text(), lastLine);
    }

    void oneLargeBatchShowsAsManySmallOnes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("batch");
        const int kept = TerminalBox::keptLines;
        QTest::newRow("fewer lines than kept") << lines(0, 100) << lines(100, 50);
        // Ten short of the limit plus 30 new lines: the 20 oldest go.
        QTest::newRow("overflow by the old lines") << lines(0, kept - 10) << lines(kept, 30);
        QTest::newRow("exactly as many lines as kept") << lines(0, 20) << lines(20, kept);
        // The batch overflows on its own: the 20 earlier lines and its own first 2500 go, and the
        // unfinished line stays last.
        QTest::newRow("more lines than kept, ending mid-line")
            << lines(0, 20) << lines(20, kept + 2500) + "partial";
        // Makes kept + 2 blocks, one over the limit, so the line with "x" is dropped.
        QTest::newRow("CR only, no text") << QByteArray("x") << QByteArray(kept + 1, '\r');
        const QByteArray longLine(3 * TerminalBox::lineWidth + 7, 'z');
        QTest::newRow("lines longer than the box is wide")
            << QByteArray("begun ")
            << (QByteArray(3 * TerminalBox::lineWidth + 7, 'z') + "\r\n").repeated(5);
    }
    void oneLargeBatchShowsAsManySmallOnes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, batch);
        QPlainTextEdit whole, pieces;
        for (QPlainTextEdit* box : {&whole, &pieces}) {
            TerminalBox::bound(*box);
            TerminalBox::showReceived(*box, before);
        }
        TerminalBox::showReceived(whole, batch);
        // 997 leaves 5 when divided by the 8 bytes of a line, so the cuts wander through each
        // position, between CR and LF included.
        for (qsizetype at = 0; at < batch.size(); at += 997)
            TerminalBox::showReceived(pieces, batch.mid(at, 997));

        QCOMPARE(whole.blockCount(), pieces.blockCount());
        QVERIFY(whole.blockCount() <= TerminalBox::keptLines + 1);
        QCOMPARE(whole.toPlainText(), pieces.toPlainText());
        // Each batch contains a CR, which brings the insertion point to the end.
        QVERIFY(whole.textCursor().atEnd());
    }

    void keepsAtLeastTheLastLines()
    {
        QPlainTextEdit box;
        TerminalBox::bound(box);
        const int kept = TerminalBox::keptLines;
        TerminalBox::showReceived(box, lines(0, kept + 5000));
        // The LF of each line shows at the start of the next one.
        QCOMPARE(box.document()->firstBlock().text(), QString("^JL05000^M"));
        QCOMPARE(box.document()->lastBlock().text(), QString("^J"));
        QCOMPARE(box.blockCount(), kept + 1);
    }
};

QTEST_MAIN(TestTerminalBox)
#include "tst_terminal_box.moc"
