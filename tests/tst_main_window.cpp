// The main window's form, defaults and its own small behaviours.
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

// Checks the main window by itself: captions, geometry, fonts, defaults after loading, and how its
// controls react to clicks and keys. No test here runs a reader operation; the reader serves only
// to give the first port label a device path. Controls are found by object name, so those names
// are part of what is tested, and renaming one breaks its lookups. Larger tables live in the _data
// functions, whose rows each run with a new fixture, so a click in one row cannot change the
// defaults another row starts from.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    // Looks the control up as a QAbstractButton, the common base of radio buttons and check boxes,
    // so one helper serves both.
    bool checked(const char* name) { return f->control<QAbstractButton>(name)->isChecked(); }

private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    void caption()
    {
        QCOMPARE(f->window.objectName(), QString("MERVAN_ZR"));
        // The runs of spaces belong to the title. The two literals join with nothing between them,
        // so two spaces from each make four after "V1.0".
        QCOMPARE(f->window.windowTitle(),
                 QString(" TORVIK            ZR SERIES                MERVAN ZR UTILITY   V1.0  "
                         "  (supports MERVAN-ZR V3.0)"));
        QCOMPARE(f->window.size(), QSize(663, 495));
    }

    // Establishes the starting state that other tests rely on: the exclusive-group test takes the
    // same four options as selected, and the Tab order depends on them too.
    void defaultsAfterLoad()
    {
        const char* on[] = {"Option1", "Option3", "Option10", "Option12",
                            "Check1",  "Check4",  "Check6"};
        // The partners of the buttons in the first list. Between them the lists cover both sides
        // of each On/Off or port choice, so a pair with both or neither selected fails.
        const char* off[] = {"Option2", "Option4", "Option9", "Option11",
                             "Check2",  "Check3",  "Check5"};
        // QVERIFY2 prints the name, which tells the reader of a failure which control in the loop
        // was wrong.
        for (const char* name : on)
            QVERIFY2(checked(name), name);
        for (const char* name : off)
            QVERIFY2(!checked(name), name);
        QVERIFY(f->control<QLineEdit>("Text3")->text().isEmpty());
        // isHidden() asks whether the label itself was hidden. isVisible() would not do, since it
        // is false for every child of a window that is not on screen.
        QVERIFY(f->control<QLabel>("Label33")->isHidden());
        QVERIFY(f->control<QLabel>("Label8")->text().isEmpty());
        QVERIFY(!f->window.findChild<QTimer*>("Timer1")->isActive());
        // In milliseconds, so Timer2 is set to one second.
        QCOMPARE(f->window.findChild<QTimer*>("Timer2")->interval(), 1000);
    }

    void portLabelsNameTheirDevices()
    {
        for (const char* label : {"Label1", "Label2"}) {
            // The tooltip event is sent directly instead of hovering and waiting. sendEvent()
            // returns only after the label has handled it, so the tooltips can be read straight
            // afterwards.
            QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), QPoint(2, 2));
            QApplication::sendEvent(f->control(label), &hover);
        }
        QCOMPARE(f->control("Label1")->toolTip(), f->reader.devicePath());
        QCOMPARE(f->control("Label2")->toolTip(), QString(WindowFixture::missingDevice));
    }

    void quotedTexts_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        // Pairs of object name and text. The name also serves as the row name, so it must stay
        // unique; texts may repeat, as "Set" and "Upload Reader Data" do.
        const char* rows[][2] = {{"Label3", "Select Comm Port"},
                                 {"Label1", "Comm Port 1"},
                                 {"Label2", "Comm Port 2"},
                                 {"Label4", "Click for Reader Identification"},
                                 {"Command1", ""},
                                 {"Label7", "Upload Reader Data"},
                                 {"Command8", "Upload Reader Data"},
                                 {"Label6", "Reader Identifiers"},
                                 {"Label14", "ID 1"},
                                 {"Label15", "ID 2"},
                                 {"Command5", "Set"},
                                 {"Command4", "Read"},
                                 {"Label24", "Get/Set     Date/Time"},
                                 {"Label25", "Current Date/Time"},
                                 {"Label9", "Reader Date/Time"},
                                 {"Command3", "Set Date/Time"},
                                 {"Command6", "Read Date/Time"},
                                 {"Label20", "Clear Reader Data"},
                                 {"Command9", "Clear Reader Data"},
                                 {"Label13", "Diagnostics"},
                                 {"Command12", "Terminal Mode"},
                                 {"Label19", "RS232 Logging"},
                                 {"Label21", "On"},
                                 {"Label22", "Off"},
                                 {"Command2", "Set"},
                                 {"Label17", "Duplicate Read Checking"},
                                 {"Label12", "On"},
                                 {"Label5", "Off"},
                                 {"Command10", "Set"},
                                 {"Label30", "Comma Delimited Mode"},
                                 {"Label29", "On"},
                                 {"Label28", "Off"},
                                 {"Command11", "Set"},
                                 {"Label11", "Reader Storage Parameters"},
                                 {"Label31", "Time Stamping"},
                                 {"Check1", "On"},
                                 {"Check2", "Off"},
                                 {"Label32", "Log ID 1"},
                                 {"Check3", "On"},
                                 {"Check4", "Off"},
                                 {"Label23", "Log ID 2"},
                                 {"Check5", "On"},
                                 {"Check6", "Off"},
                                 {"Label18", "Record Length"},
                                 {"Command7", "Set Parameters"}};
        for (const auto& row : rows)
            QTest::newRow(row[0]) << row[0] << row[1];
    }
    void quotedTexts()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        // Labels, buttons and check boxes have no common class with a text() function, but each
        // has a property called "text". Fetching a plain QObject and reading the property covers
        // them all.
        QObject* widget = f->window.findChild<QObject*>(control);
        QVERIFY(widget);
        QCOMPARE(widget->property("text").toString(), text);
    }

    void placesAndSizes_data()
    {
        QTest::addColumn<QString>("control");
        // Positions and sizes are given in twips, 1440 to the inch, which at 96 pixels to the inch
        // makes 15 to a pixel. Frame5 at 7320, 0 with size 2295 by 1695 becomes 488, 0 with size
        // 153 by 113.
        QTest::addColumn<QRect>("twips");
        QTest::newRow("Frame5") << "Frame5" << QRect(7320, 0, 2295, 1695);
        QTest::newRow("Frame13") << "Frame13" << QRect(0, 5580, 9615, 1635);
        QTest::newRow("Text1") << "Text1" << QRect(360, 1080, 4215, 285);
        QTest::newRow("Option3") << "Option3" << QRect(960, 660, 255, 195);
        QTest::newRow("Command7") << "Command7" << QRect(7800, 720, 975, 435);
        QTest::newRow("Label8") << "Label8" << QRect(1800, 840, 1935, 255);
    }
    void placesAndSizes()
    {
        QFETCH(QString, control);
        QFETCH(QRect, twips);
        // Dividing by 15.0 rather than 15 keeps the fraction for qRound(), where integer division
        // would cut it off. The present rows all divide evenly, so this matters for rows added
        // later.
        const QRect pixels(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0),
                           qRound(twips.width() / 15.0), qRound(twips.height() / 15.0));
        // geometry() is relative to the parent widget, so a row for a control inside a frame
        // counts from that frame's corner and not from the window's.
        QCOMPARE(f->window.findChild<QWidget*>(control)->geometry(), pixels);
    }

    void fontsAndLimits()
    {
        const QFont label = f->control<QLabel>("Label3")->font();
        QVERIFY(label.bold());
        QCOMPARE(label.pointSizeF(), 8.25);
        QVERIFY(f->control<QCheckBox>("Check1")->font().bold());
        QVERIFY(!f->control<QPushButton>("Command8")->font().bold());
        // Five characters is the length of one identifier as it is written to the reader, where
        // shorter ones are filled up with spaces.
        QCOMPARE(f->control<QLineEdit>("Text4")->maxLength(), 5);
        QCOMPARE(f->control<QLineEdit>("Text5")->maxLength(), 5);
        QCOMPARE(f->control<QLineEdit>("Text3")->maxLength(), 3);
        // findChildren() searches through all levels, so buttons inside frames are included. In a
        // dialog, Enter presses a default or auto-default button; with both flags off, Enter in a
        // text box starts nothing by that route.
        for (QPushButton* button : f->window.findChildren<QPushButton*>()) {
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
    }

    void optionGroupsAreExclusiveEachOnItsOwn_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("partner");
        // Each row clicks the option that is off after loading and names the one that must give
        // way to it.
        const struct {
            const char* name;
            const char* clicked;
            const char* partner;
        } rows[] = {
            {"port 2", "Option2", "Option1"},
            {"RS232 logging off", "Option4", "Option3"},
            {"duplicate checking off", "Option9", "Option10"},
            {"comma delimited off", "Option11", "Option12"},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.clicked << row.partner;
    }
    // Radio buttons with the same parent exclude one another unless they are grouped. The test
    // therefore looks beyond the clicked pair and checks that the remaining choices are untouched.
    void optionGroupsAreExclusiveEachOnItsOwn()
    {
        QFETCH(QString, clicked);
        QFETCH(QString, partner);
        const QStringList selected = {"Option1", "Option3", "Option10", "Option12"};
        f->click(qPrintable(clicked));
        QVERIFY(checked(qPrintable(clicked)));
        QVERIFY(!checked(qPrintable(partner)));
        // The partner is skipped because it has just been switched off. For "port 2" that is
        // Option1, leaving Option3, Option10 and Option12 to be still selected.
        for (const QString& other : selected)
            if (other != partner)
                QVERIFY2(checked(qPrintable(other)), qPrintable(other));
        // Clicking the selected button again leaves it selected.
        f->click(qPrintable(clicked));
        // A radio button in an exclusive group cannot be switched off by clicking it, unlike a
        // check box.
        QVERIFY(checked(qPrintable(clicked)));
        // The label beside a button selects nothing.
        QTest::mouseClick(f->control("Label1"), Qt::LeftButton);
        QVERIFY(checked(qPrintable(clicked)));
    }

    void checkBoxPairs_data()
    {
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("off");
        QTest::addColumn<bool>("byClick");
        // Three pairs, each changed in two ways, give six rows. The first pair is written out as
        // std::pair so that the type of the list can be deduced; the others follow it.
        for (const auto& pair :
             {std::pair{"Check1", "Check2"}, {"Check3", "Check4"}, {"Check5", "Check6"}}) {
            QTest::addRow("%s by click", pair.first) << pair.first << pair.second << true;
            QTest::addRow("%s by code", pair.first) << pair.first << pair.second << false;
        }
    }
    void checkBoxPairs()
    {
        QFETCH(QString, on);
        QFETCH(QString, off);
        QFETCH(bool, byClick);
        auto* onBox = f->control<QCheckBox>(qPrintable(on));
        auto* offBox = f->control<QCheckBox>(qPrintable(off));
        // Each box is changed twice, so both its states are reached from either side. With Check1
        // on at first: Check1 goes off and Check2 comes on, Check1 comes on and Check2 goes off,
        // then Check2 does the same in its turn and the pair ends as it began.
        for (QCheckBox* box : {onBox, onBox, offBox, offBox}) {
            const bool wanted = !box->isChecked();
            // setChecked() does not emit clicked(), so the rows by code pass only if the partner
            // follows the change of state itself and not just the mouse.
            if (byClick)
                QTest::mouseClick(box, Qt::LeftButton);
            else
                box->setChecked(wanted);
            QCOMPARE(box->isChecked(), wanted);
            // Just one box of the pair may be checked after every step. Switching a box off must
            // therefore switch its partner on, not leave both empty.
            QCOMPARE(onBox->isChecked(), !offBox->isChecked());
        }
    }

    void recordLengthTakesOnlyDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // In the last row "\b" stands for the Backspace key: 1 and 2 give "12", Backspace leaves
        // "1", and 3 makes "13".
        const struct {
            const char* name;
            const char* typed;
            const char* shown;
        } rows[] = {
            {"digits", "07", "07"},
            {"letters, space and minus swallowed", "1a -2x", "12"},
            {"at most three digits", "12345", "123"},
            {"backspace passes", "12\b3", "13"},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.typed << row.shown;
    }
    // The text arrives as key presses because setText() would bypass any filtering of keys.
    void recordLengthTakesOnlyDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        auto* box = f->control<QLineEdit>("Text3");
        for (QChar ch : typed) {
            // Backspace is sent by its key code, since it is an editing key and not a character to
            // insert.
            if (ch == QLatin1Char('\b'))
                QTest::keyClick(box, Qt::Key_Backspace);
            else
                QTest::keyClicks(box, QString(ch));
        }
        QCOMPARE(box->text(), shown);
    }

    void tabOrderAndInitialFocus()
    {
        f->window.show();
        // Keyboard focus exists only in an active window; before that, focusWidget() can be null
        // and the Tab presses would have no target.
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
        QCOMPARE(QApplication::focusWidget(), f->control("Option1"));
        // One full round of 26 stops, ending at Option1 where the focus began. Option2, Option4,
        // Option9 and Option11 are absent because Tab stops only at the selected button of an
        // exclusive group, so changing a default changes this list.
        const QStringList expected = {
            "Command1", "Text1",     "Command3",  "Command6",  "Command8", "Command9", "Command4",
            "Command5", "Text4",     "Text5",     "Option3",   "Option10", "Option12", "Check1",
            "Check2",   "Check3",    "Check4",    "Check5",    "Check6",   "Text3",    "Command7",
            "Command2", "Command10", "Command11", "Command12", "Option1"};
        QStringList visited;
        for (int i = 0; i < expected.size(); ++i) {
            // Each Tab goes to whichever widget has the focus by then, so the walk follows the
            // window's own order. Collecting the names and comparing once at the end keeps a
            // single wrong stop from ending the walk early.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
