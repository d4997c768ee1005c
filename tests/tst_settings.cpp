// The three switches, the storage parameters and clearing the reader, against the simulated
// reader.
#include "support/operation_checks.h"
#include "support/reader_texts.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace ReaderTexts;

// Clicks the window's controls and compares what reaches the simulated reader, what the prompts
// show and what state both are left in. The data functions supply rows, and each test arranges
// inputs and prompt answers before the click, because the click starts the whole exchange. The
// fixture in f is shared by the helpers and tests but rebuilt for every row, so switch states,
// records and recorded prompts do not carry over. Successful operations send V first, then one
// command, and leave the port closed; refused or declined ones must leave the wire empty and both
// records in place.
class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    // Gives the reader's own state for a command's first letter, as the character '0' or '1', so
    // it compares directly with the command's second character. A letter other than s or d falls
    // through to the comma switch, so a new switch needs its own branch.
    char readerSwitch(char letter)
    {
        return letter == 's'   ? f->reader.rs232Logging()
               : letter == 'd' ? f->reader.duplicateChecking()
                               : f->reader.commaDelimited();
    }
    bool checked(const char* name) { return f->control<QAbstractButton>(name)->isChecked(); }

private slots:
    // Two records are loaded so that a test can tell an erased memory (empty) from an untouched
    // one (still 2).
    void init()
    {
        f = std::make_unique<WindowFixture>();
        f->reader.setRecords({"REC1", "REC2"});
    }
    // Destroys the fixture before the next init builds another; assigning over the old one there
    // would have two alive at once.
    void cleanup() { f.reset(); }

    void switches_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("command");
        // The two rows of a switch share one Set button and differ in the option selected; the
        // command's last character is also the state expected in the reader.
        const struct {
            const char* name;
            const char* option;
            const char* button;
            const char* command;
        } rows[] = {
            {"RS232 logging On", "Option3", "Command2", "s1"},
            {"RS232 logging Off", "Option4", "Command2", "s0"},
            {"duplicate read checking On", "Option10", "Command10", "d1"},
            {"duplicate read checking Off", "Option9", "Command10", "d0"},
            {"comma delimited On", "Option12", "Command11", "y1"},
            {"comma delimited Off", "Option11", "Command11", "y0"},
        };
        // The command is wrapped explicitly because a plain C string would be stored as a QString
        // and not match the QByteArray column.
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.option << row.button << QByteArray(row.command);
    }
    void switches()
    {
        QFETCH(QString, option);
        QFETCH(QString, button);
        QFETCH(QByteArray, command);
        f->click(qPrintable(option));
        // Selecting an option sends nothing by itself.
        QCOMPARE(settledWire(*f, 0), QByteArray());
        QList<bool> enabledWhileConnecting;
        // Declared after the list it guards, so it is destroyed first and drops the connection; f
        // outlives this function, and a later signal would otherwise write to a dead list.
        QObject context;
        connect(&f->comm1, &SerialPort::received, &context,
                [&] { enabledWhileConnecting << f->control(qPrintable(button))->isEnabled(); });

        f->click(qPrintable(button));

        // Five bytes are expected: V and its carriage return, then two command characters and
        // theirs.
        QCOMPARE(settledWire(*f, 5), "V\r" + command + '\r');
        QCOMPARE(readerSwitch(command[0]), command[1]);
        // Without this check the next one would pass on an empty list, proving nothing about the
        // button during the exchange.
        QVERIFY(!enabledWhileConnecting.isEmpty());
        QVERIFY(!enabledWhileConnecting.contains(true));
        QVERIFY(f->control(qPrintable(button))->isEnabled());
        QVERIFY(f->prompts.boxes.isEmpty());
        QVERIFY(!f->comm1.portOpen());
    }

    void storageParameters_data()
    {
        QTest::addColumn<bool>("timeStamping");
        QTest::addColumn<bool>("logId1");
        QTest::addColumn<bool>("logId2");
        QTest::addColumn<QString>("length");
        // The length padded to three digits, then one digit per check box in column order: 30 with
        // only time stamping on gives 030100.
        QTest::addColumn<QByteArray>("parameters"); // after the backslash; empty: nothing sent

        QTest::newRow("4, all On") << true << true << true << "4" << QByteArray("004111");
        QTest::newRow("30, time stamping alone")
            << true << false << false << "30" << QByteArray("030100");
        QTest::newRow("007 is 7") << false << false << true << "007" << QByteArray("007001");
        QTest::newRow("3 refused") << true << false << false << "3" << QByteArray();
        QTest::newRow("31 refused") << true << false << false << "31" << QByteArray();
        QTest::newRow("empty refused") << true << false << false << "" << QByteArray();
        // Pasted text reaches the box without the digit filter.
        QTest::newRow("letters refused") << true << false << false << "1a" << QByteArray();
        // The 9 here and in the next row is within 4 to 30, so only the extra character can cause
        // the refusal; a lenient number parser would accept both.
        QTest::newRow("sign refused") << true << false << false << "+9" << QByteArray();
        QTest::newRow("space refused") << true << false << false << " 9" << QByteArray();
        QTest::newRow("4.5 refused") << true << false << false << "4.5" << QByteArray();
    }
    void storageParameters()
    {
        QFETCH(bool, timeStamping);
        QFETCH(bool, logId1);
        QFETCH(bool, logId2);
        QFETCH(QString, length);
        QFETCH(QByteArray, parameters);
        f->control<QCheckBox>("Check1")->setChecked(timeStamping);
        f->control<QCheckBox>("Check3")->setChecked(logId1);
        f->control<QCheckBox>("Check5")->setChecked(logId2);
        f->control<QLineEdit>("Text3")->setText(length);
        // Off here, while the other two switches are expected On below, so resetting all the
        // options to one state would show up.
        f->click("Option4");

        f->click("Command7");

        // A refused length gives the range message alone: neither warning is asked, and the
        // function returns before the checks for an accepted one.
        if (parameters.isEmpty()) {
            QCOMPARE(f->prompts.texts(), QStringList{rangeMessage});
            QCOMPARE(settledWire(*f, 0), QByteArray());
            QCOMPARE(f->reader.records().size(), 2);
            return;
        }
        // The extra parentheses keep the macro from splitting the list at its commas.
        QCOMPARE(f->prompts.texts(), (QStringList{deleteWarning, switchesWarning, parametersSet}));
        const auto& boxes = f->prompts.boxes;
        QCOMPARE(boxes[0].buttons, Prompts::Buttons::YesNo);
        QCOMPARE(boxes[0].icon, Prompts::Icon::Exclamation);
        QCOMPARE(boxes[1].buttons, Prompts::Buttons::OkCancel);
        QCOMPARE(boxes[1].icon, Prompts::Icon::Exclamation);
        QCOMPARE(boxes[2].buttons, Prompts::Buttons::Ok);
        QCOMPARE(boxes[2].icon, Prompts::Icon::None);
        // Ten bytes: two for V, the backslash, six digits and the closing carriage return.
        QCOMPARE(settledWire(*f, 10), "V\r\\" + parameters + '\r');
        QCOMPARE(f->reader.storageParameters(), parameters);
        // Accepted parameters erase the records, which is what the first warning is about.
        QVERIFY(f->reader.records().isEmpty());
        QCOMPARE(f->reader.rs232Logging(), '0');
        // The window's switch options are left as they are.
        QVERIFY(checked("Option4"));
        QVERIFY(checked("Option10"));
        QVERIFY(checked("Option12"));
        QVERIFY(!f->comm1.portOpen());
    }

    void decliningAWarningSendsNothing_data()
    {
        QTest::addColumn<QList<Prompts::Answer>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("No to deleting the data")
            << QList<Prompts::Answer>{Prompts::Answer::No} << QStringList{deleteWarning};
        // Yes to the first question is needed to reach the second; the other row shows that No
        // stops before it.
        QTest::newRow("Cancel to turning the switches off")
            << QList<Prompts::Answer>{Prompts::Answer::Yes, Prompts::Answer::Cancel}
            << QStringList{deleteWarning, switchesWarning};
    }
    void decliningAWarningSendsNothing()
    {
        QFETCH(QList<Prompts::Answer>, answers);
        QFETCH(QStringList, asked);
        // A length within range, so that the warnings are reached at all.
        f->control<QLineEdit>("Text3")->setText("10");
        f->prompts.answers = answers;

        f->click("Command7");

        QCOMPARE(f->prompts.texts(), asked);
        QCOMPARE(settledWire(*f, 0), QByteArray());
        QCOMPARE(f->reader.records().size(), 2);
    }

    // Unlike the storage parameters, clearing asks nothing beforehand: the only box is the plain
    // notice of success.
    void clearReaderData()
    {
        f->click("Command9");

        QCOMPARE(settledWire(*f, 5), QByteArray("V\rcl\r"));
        QVERIFY(f->reader.records().isEmpty());
        QCOMPARE(f->prompts.texts(), QStringList{readerCleared});
        QCOMPARE(f->prompts.boxes[0].buttons, Prompts::Buttons::Ok);
        QCOMPARE(f->prompts.boxes[0].icon, Prompts::Icon::None);
        QVERIFY(!f->comm1.portOpen());
    }

    void frameFailures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<FrameFailure>("failure");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("disabledWhileTold");
        // Every button is crossed with every failure case, so a case added to the shared table is
        // tried on all five.
        for (const char* button : {"Command2", "Command10", "Command11", "Command7", "Command9"}) {
            const bool isSwitch =
                QByteArray(button) != "Command7" && QByteArray(button) != "Command9";
            for (const auto& c : frameFailureCases) {
                QStringList messages{c.message};
                // The storage parameters warn before they open the port.
                if (QByteArray(button) == "Command7" && c.failure != FrameFailure::NoPortSelected)
                    messages = QStringList{deleteWarning, switchesWarning, c.message};
                // A switch's Set button is disabled once the port guard has passed.
                QTest::addRow("%s, %s", button, c.name)
                    << button << c.failure << messages << QByteArray(c.wire)
                    << (isSwitch && c.failure != FrameFailure::NoPortSelected);
            }
        }
    }
    void frameFailures()
    {
        QFETCH(QString, button);
        QFETCH(FrameFailure, failure);
        QFETCH(QStringList, messages);
        QFETCH(QByteArray, wire);
        QFETCH(bool, disabledWhileTold);
        arrange(*f, failure);
        // Only Command7's rows depend on this: a length out of range would end in the range
        // message before the failure under test.
        f->control<QLineEdit>("Text3")->setText("10");
        // Overwritten at each message, so the value compared is from the last one, the failure
        // itself when warnings precede it. Starting at true makes a switch's row fail if the
        // callback never runs.
        bool enabledWhileTold = true;
        f->prompts.onMessage = [&] {
            enabledWhileTold = f->control(qPrintable(button))->isEnabled();
        };

        f->click(qPrintable(button));

        QCOMPARE(f->prompts.texts(), messages);
        QCOMPARE(settledWire(*f, int(wire.size())), wire);
        QCOMPARE(enabledWhileTold, !disabledWhileTold);
        // However the operation failed, the button must be usable again for another try.
        QVERIFY(f->control(qPrintable(button))->isEnabled());
        QVERIFY(!f->comm1.portOpen());
        // Matters most for Command7 and Command9, which erase the records when they succeed.
        QCOMPARE(f->reader.records().size(), 2);
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
