// Reader identification, reading and writing the identifiers, against the simulated reader.
#include "support/operation_checks.h"
#include "support/reader_texts.h"

#include <QLineEdit>

using Reply = SimulatedReader::Reply;

using namespace ReaderTexts;

// Drives the three identifier operations through a real window and compares what the reader was
// sent, what the boxes show and which prompts appeared. The rows name Command1 as identify,
// Command4 as read and Command5 as write. Each test first prepares the reader's answers and the
// box contents, then clicks, and only then compares, because the click starts the exchange. The
// fixture in f holds the window, the reader and the recorded prompts together, and a new one is
// made for each row, so no reply or prompt carries over.
class TestIdentification : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    QLineEdit* box(const char* name) { return f->control<QLineEdit>(name); }

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    // A null answer means the reader's normal one; an empty one, silence. Texts are Latin-1.
    void operations_data()
    {
        // The columns, the << chain in the loop below and the QFETCH names in operations() have to
        // agree in order, type and spelling; Qt Test checks this only at run time.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("id1Before");
        QTest::addColumn<QString>("id2Before");
        QTest::addColumn<QByteArray>("vAnswer"); // to the operation's own "V"
        QTest::addColumn<QByteArray>("wAnswer");
        QTest::addColumn<QByteArray>("wire");
        // Only the identify rows use this value. For the other buttons operations() expects Text1
        // to keep its earlier "old".
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("id1");
        QTest::addColumn<QString>("id2");
        QTest::addColumn<QStringList>("messages");

        const QByteArray normal;
        // A QByteArray made from "" is empty but not null, while normal is null. operations()
        // tells the two apart with isNull(), so writing QByteArray() here would turn the silence
        // rows into rows with the reader's normal answer.
        const QByteArray silence = "";
        // The bytes of a complete write: V for the reader check, both identifiers filled with
        // spaces to five characters, then w to read them back. The read-back is part of the
        // operation, so it is on the wire even in the rows where its answer differs or never
        // comes.
        const QByteArray writesABCD = "V\r" + identifierWrites("AB   ", "CD   ") + "w\r";
        const struct {
            const char* name;
            const char* button;
            QByteArray id1Before, id2Before, vAnswer, wAnswer, wire, text1, id1, id2;
            QString message; // empty: none
        } rows[] = {
            {"identify", "Command1", "", "", normal, normal, "V\rV\r", identificationLine, "", "",
             QString()},
            {"identify, bytes above 127 one character each", "Command1", "", "", "ZR \xe9\xff\r",
             normal, "V\rV\r", "ZR \xe9\xff", "", "", QString()},
            {"identify, three characters then silence", "Command1", "", "", "ZR3", normal, "V\rV\r",
             "ZR3", "", "", QString()},
            {"identify, two characters then silence", "Command1", "", "", "ZR", normal, "V\rV\r",
             "", "", "", commError},

            {"read", "Command4", "old1", "old2", normal, normal, "V\rw\r", "", "ID001", "ID002",
             QString()},
            {"read, seven characters", "Command4", "old1", "old2", normal, "ABCDEFG\r", "V\rw\r",
             "", "ABCDE", "FG", QString()},
            {"read, twelve characters", "Command4", "old1", "old2", normal, "ABCDEFGHIJKL\r",
             "V\rw\r", "", "ABCDE", "FGHIJ", QString()},
            {"read, three characters then silence", "Command4", "old1", "old2", normal, "ABC",
             "V\rw\r", "", "ABC", "", QString()},
            {"read, silence after w", "Command4", "old1", "old2", normal, silence, "V\rw\r", "",
             "old1", "old2", commError},

            {"write, two characters padded", "Command5", "AB", "CDEFG", normal, normal,
             "V\r" + identifierWrites("AB   ", "CDEFG") + "w\r", "", "AB   ", "CDEFG", QString()},
            {"write, empty boxes send five spaces", "Command5", "", "", normal, normal,
             "V\r" + identifierWrites("     ", "     ") + "w\r", "", "     ", "     ", QString()},
            {"write, Latin-1 letter as one byte", "Command5", "\xe9t\xe9", "A B", normal, normal,
             "V\r" + identifierWrites("\xe9t\xe9  ", "A B  ") + "w\r", "", "\xe9t\xe9  ", "A B  ",
             QString()},
            {"write, read-back differs", "Command5", "AB", "CD", normal, "AB   XX   \r", writesABCD,
             "", "AB   ", "CD   ", idsNotSent},
            {"write, read-back of twelve checks the first ten", "Command5", "AB", "CD", normal,
             "AB   CD   EF\r", writesABCD, "", "AB   ", "CD   ", QString()},
            {"write, silence after w", "Command5", "AB", "CD", normal, silence, writesABCD, "",
             "AB   ", "CD   ", commError},
        };
        // The bytes are decoded explicitly as Latin-1 because the implicit conversion to QString
        // reads UTF-8. The byte E9 in the padded-letter row would not survive that as one
        // character, and the five-character count would no longer hold.
        for (const auto& row : rows) {
            QTest::newRow(row.name)
                << row.button << QString::fromLatin1(row.id1Before)
                << QString::fromLatin1(row.id2Before) << row.vAnswer << row.wAnswer << row.wire
                << QString::fromLatin1(row.text1) << QString::fromLatin1(row.id1)
                << QString::fromLatin1(row.id2)
                << (row.message.isEmpty() ? QStringList() : QStringList{row.message});
        }
    }
    // Runs one row from preparation to comparison. A failed QCOMPARE leaves the function at once,
    // so the wire is checked first and a wrong command is reported before its consequences in the
    // boxes.
    void operations()
    {
        QFETCH(QString, button);
        QFETCH(QString, id1Before);
        QFETCH(QString, id2Before);
        QFETCH(QByteArray, vAnswer);
        QFETCH(QByteArray, wAnswer);
        QFETCH(QByteArray, wire);
        QFETCH(QString, text1);
        QFETCH(QString, id1);
        QFETCH(QString, id2);
        QFETCH(QStringList, messages);

        // Identify sends V twice, first as the check and then for itself. The queued good line
        // serves the first, and the row's answer stands for the second. Without the queued line,
        // the row answering only "ZR" would already fail at the check and never test the
        // operation's own reading.
        if (!vAnswer.isNull()) {
            f->reader.queueReply("V", Reply{identificationLine + '\r'}); // the reader check
            f->reader.setReply("V", Reply{vAnswer});
        }
        if (!wAnswer.isNull())
            f->reader.setReply("w", Reply{wAnswer});
        // Known contents make both outcomes visible. After an identify cut off at two characters
        // Text1 must be empty rather than "old", while a read that gets silence after w must leave
        // "old1" and "old2" alone.
        box("Text1")->setText("old");
        box("Text4")->setText(id1Before);
        box("Text5")->setText(id2Before);

        f->click(qPrintable(button));

        QCOMPARE(settledWire(*f, int(wire.size())), wire);
        QCOMPARE(box("Text1")->text(), button == "Command1" ? text1 : QString("old"));
        QCOMPARE(box("Text4")->text(), id1);
        QCOMPARE(box("Text5")->text(), id2);
        QCOMPARE(f->prompts.texts(), messages);
        // The texts were compared just above, so this loop only adds button and icon. It has
        // nothing to do in rows without a message. The mismatch warning alone carries the
        // exclamation icon; a communication error has none.
        for (const auto& shown : f->prompts.boxes) {
            QCOMPARE(shown.buttons, Prompts::Buttons::Ok);
            QCOMPARE(shown.icon,
                     shown.text == idsNotSent ? Prompts::Icon::Exclamation : Prompts::Icon::None);
        }
        // The port has to be closed after every outcome, including the rows that end in a
        // communication error.
        QVERIFY(!f->comm1.portOpen());
        // For a write without complaint, the reader must hold the ten bytes the boxes show, for
        // example "AB   " and "CDEFG" joined. Rows with a message are left out because they test
        // what the user is told.
        if (button == "Command5" && messages.isEmpty())
            QCOMPARE(f->reader.identifiers(), (id1 + id2).toLatin1());
    }

    // A line longer than the box shows its beginning, as the box shows any text put into it,
    // not its last characters.
    void longIdentificationShowsItsBeginning()
    {
        const QByteArray line = identificationLine + " WITH A LONG LINE OF MANY WORDS, 50";
        f->reader.setIdentification(line);
        QLineEdit* text1 = box("Text1");
        f->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f->window));
        // Makes sure the line really is wider than the box. A line that fits is drawn from its
        // first character anyway, and the check at the end would then prove nothing.
        QVERIFY(text1->fontMetrics().horizontalAdvance(QString::fromLatin1(line)) >
                text1->contentsRect().width());

        f->click("Command1");

        QCOMPARE(text1->text(), QString::fromLatin1(line));
        text1->grab(); // lays the text out in the box as it is drawn
        // A point four pixels inside the left edge at half height. Position 0 there means the
        // first character is the one drawn; a box scrolled to the end of its text would give a
        // higher position.
        const QPoint leftEdge(text1->contentsRect().left() + 4, text1->height() / 2);
        QCOMPARE(text1->cursorPositionAt(leftEdge), 0);
    }

    void frameFailures_data() { addFrameFailureRows({"Command1", "Command4", "Command5"}); }
    void frameFailures()
    {
        QFETCH(QString, button);
        QFETCH(FrameFailure, failure);
        QFETCH(QString, message);
        QFETCH(QByteArray, wire);
        // The failure is set up before the click, since the operation meets it while the click is
        // being handled.
        arrange(*f, failure);
        box("Text1")->setText("old");
        box("Text4")->setText("AB");
        box("Text5")->setText("CD");

        f->click(qPrintable(button));

        QCOMPARE(f->prompts.texts(), QStringList{message});
        QCOMPARE(settledWire(*f, int(wire.size())), wire);
        QVERIFY(!f->comm1.portOpen());
        // The identification empties its box first; the identifiers stay as typed, unpadded.
        QCOMPARE(box("Text1")->text(), button == "Command1" ? QString() : QString("old"));
        // Two characters, not five: these failures come before the padded text is put into the
        // boxes. The row "write, silence after w" in operations_data() fails later and does show
        // "AB   ".
        QCOMPARE(box("Text4")->text(), QString("AB"));
        QCOMPARE(box("Text5")->text(), QString("CD"));
        // A failed operation must leave its button usable so that the user can try again.
        QVERIFY(f->control(qPrintable(button))->isEnabled());
    }

    // A control character inside an identifier would end the write early and let the rest
    // run as a command of its own; such an identifier is refused before the port is opened.
    void unsendableIdentifierIsRefused_data()
    {
        QTest::addColumn<QString>("id1");
        QTest::addColumn<QString>("id2");
        QTest::addColumn<QString>("named");
        // The texts are QStrings because one of them begins with NUL, which would end a plain C
        // string at once; that row therefore builds it from a QChar. In each row just one
        // identifier is unsendable, and named says which one the message must mention. The euro
        // sign has code 20AC hex, beyond the single byte Latin-1 allows.
        const struct {
            const char* name;
            QString id1, id2, named;
        } rows[] = {
            {"CR then a command", "A\rcl", "", "ID 1"},
            {"NUL", QString(QChar(0)) + "AB", "", "ID 1"},
            {"tab in ID 2", "AB", "A\tB", "ID 2"},
            {"code 127", "AB", "A\x7f", "ID 2"},
            {"not one byte of Latin-1", QString::fromUtf8("5\u20ac"), "AB", "ID 1"},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.id1 << row.id2 << row.named;
    }
    void unsendableIdentifierIsRefused()
    {
        QFETCH(QString, id1);
        QFETCH(QString, id2);
        QFETCH(QString, named);
        box("Text4")->setText(id1);
        box("Text5")->setText(id2);
        // Confirms that the box took the text unchanged. If it had dropped or replaced the control
        // character, the click would be testing an ordinary identifier.
        QCOMPARE(box("Text4")->text(), id1);
        QCOMPARE(box("Text5")->text(), id2);

        f->click("Command5");

        QCOMPARE(f->prompts.texts(), QStringList{unsendableIdentifier(named)});
        // Calling first() needs a non-empty list; the comparison above has already left the
        // function if no prompt was recorded.
        QCOMPARE(f->prompts.boxes.first().buttons, Prompts::Buttons::Ok);
        QCOMPARE(f->prompts.boxes.first().icon, Prompts::Icon::Exclamation);
        // Not even the V of the reader check may be sent, so the expected wire is empty.
        QCOMPARE(settledWire(*f, 0), QByteArray());
        QCOMPARE(box("Text4")->text(), id1);
        QCOMPARE(box("Text5")->text(), id2);
        // The reader still holds the identifiers it started with, the same ones a normal read
        // returns.
        QCOMPARE(f->reader.identifiers(), QByteArray("ID001ID002"));
    }
};

QTEST_MAIN(TestIdentification)
#include "tst_identification.moc"
