// The terminal window against the simulated reader: what typing sends and echoes, what the
// reader's bytes show, and how the window shares the port with the main window.
#include "support/reader_texts.h"
#include "support/window_fixture.h"
#include "terminal/reader_box.h"
#include "terminal/receive_poll.h"
#include "terminal/term.h"
#include "terminal/terminal_box.h"
#include "terminal/terminal_launcher.h"
#include "terminal/typing_filter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTextBlock>

using Reply = SimulatedReader::Reply;

// Each row opens a real terminal window by clicking Command12, with a simulated reader at the far
// end of the port. A key typed into Text1 is checked twice, as the echo in the box and as the
// bytes that reached the reader; bytes sent by the reader are awaited in Text3, because they
// arrive through the event loop. init() builds a new fixture before each row and cleanup() drops
// it, so no port, prompt or text passes from one row to the next. A check of Text1 has to come
// before sentBeforeMarker(), which types one more letter into that box.
class TestTerminal : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

    // Looked up afresh at each call instead of being kept, since a closed terminal is deleted and
    // a later click makes another. box() and shown() go through this pointer without testing it,
    // so they need an open terminal.
    Term* term() { return f->window.findChild<TerminalLauncher*>()->term(); }
    QPlainTextEdit* box(const char* name) { return term()->findChild<QPlainTextEdit*>(name); }
    QString shown(const char* name) { return box(name)->toPlainText(); }
    Term* openTerminal()
    {
        // With a terminal already open the click makes no second one: the same window comes back.
        f->click("Command12");
        return term();
    }
    // What went out before a marker typed after it: proves too that nothing else went out.
    QByteArray sentBeforeMarker()
    {
        // The marker is echoed like any key, so Text1 ends in "z" afterwards. For a typed x the
        // wire reads "xz" and "x" is returned. Bytes under test must not end in z themselves, or
        // the loop would take them for the marker.
        QTest::keyClick(box("Text1"), Qt::Key_Z);
        QDeadlineTimer deadline(5000);
        QByteArray wire = f->reader.received();
        while (!wire.endsWith('z') && !deadline.hasExpired()) {
            // Asks for one byte more than was last seen, in slices of 100 ms, because the key's
            // bytes and the marker may arrive separately and the deadline has to be looked at in
            // between.
            f->reader.waitForReceived(wire.size() + 1, 100);
            wire = f->reader.received();
        }
        // Without the marker the result starts with "no marker: ", which no row expects, so the
        // comparison fails and its message shows what did arrive.
        return wire.endsWith('z') ? wire.chopped(1) : "no marker: " + wire;
    }

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        // The terminal sends whatever is typed; the reader stays quiet about it.
        f->reader.setSilent(true);
    }
    // Qt Test calls this after a failed row too, so a terminal left open by a failed check is gone
    // before the next row wants the port.
    void cleanup() { f.reset(); }

    void form_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("twips");
        // Positions and sizes are written in twips, 15 to a pixel, and form() converts them. Each
        // number here divides evenly by 15.
        const struct {
            const char* control;
            const char* text;
            QRect twips;
        } rows[] = {
            {"Label1", "Terminal", QRect(2640, 120, 1035, 255)},
            {"Text1", "", QRect(60, 420, 6375, 2175)},
            {"Label2", "Reader", QRect(2700, 2700, 1035, 255)},
            {"Text3", "", QRect(120, 3000, 6315, 2175)},
            {"Label3", "To transmit a NULL, hit the F10 key", QRect(1500, 5340, 3255, 315)},
        };
        for (const auto& row : rows)
            QTest::newRow(row.control) << row.control << row.text << row.twips;
    }
    void form()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QRect, twips);
        Term* window = openTerminal();
        QCOMPARE(window->objectName(), QString("Term"));
        QCOMPARE(window->windowTitle(), QString("Terminal Mode"));
        QCOMPARE(window->size(), QSize(446, 396));
        auto* widget = window->findChild<QWidget*>(control);
        QVERIFY(widget);
        // For Text1, (60, 420, 6375, 2175) becomes (4, 28, 425, 145) pixels.
        const QRect pixels(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0),
                           qRound(twips.width() / 15.0), qRound(twips.height() / 15.0));
        QCOMPARE(widget->geometry(), pixels);
        // Labels end here, with their text and font checked. What follows applies to the two edit
        // boxes, whose text column is empty.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
            QVERIFY(label->font().bold());
            QCOMPARE(label->font().pointSizeF(), 8.25);
            return;
        }
        auto* edit = qobject_cast<QPlainTextEdit*>(widget);
        QVERIFY(edit->toPlainText().isEmpty());
        QVERIFY(!edit->isReadOnly());
        // With this set, Tab leaves the box instead of being typed into it;
        // tabAndF10ComeBeforeShortcuts() depends on it.
        QVERIFY(edit->tabChangesFocus());
        QCOMPARE(edit->font().family(), QString("Courier New"));
        QCOMPARE(edit->font().pointSizeF(), 9.75);
        QVERIFY(!edit->font().bold());
        // font() repeats what was asked for, QFontInfo tells what the system really supplies. A
        // machine without Courier New passes as long as its substitute has a fixed pitch.
        QVERIFY(QFontInfo(edit->font()).fixedPitch());
        QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The receive box scrolls sideways and does not wrap, so its lines stay as they were
        // broken when the bytes were shown. The typing box wraps at its own width and needs no
        // horizontal bar.
        const bool receiveBox = control == "Text3";
        QCOMPARE(edit->horizontalScrollBarPolicy(),
                 receiveBox ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        QCOMPARE(edit->lineWrapMode(),
                 receiveBox ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    }

    void holdsThePortWhileShownAndStartsEmptyEachTime()
    {
        Term* first = openTerminal();
        QVERIFY(first->isVisible());
        QCOMPARE(first->focusWidget(), box("Text1"));
        QVERIFY(f->comm1.portOpen());
        // Puts something in both boxes, so that finding them empty after reopening proves that the
        // old text did not survive.
        QTest::keyClick(box("Text1"), Qt::Key_B);
        f->reader.send("A");
        QTRY_COMPARE(shown("Text3"), QString("A"));

        // A second click only brings the open window forward.
        QCOMPARE(openTerminal(), first);
        QVERIFY(f->comm1.portOpen());
        QVERIFY(f->prompts.boxes.isEmpty());

        // A QPointer turns null when its object is deleted, which lets the row wait for the
        // deletion without touching a dead window.
        QPointer<Term> closed = first;
        first->close();
        // The port has to be free as soon as close() returns, so this is checked without waiting.
        // The window object itself goes later, from the event loop, hence the QTRY on the next
        // check.
        QVERIFY(!f->comm1.portOpen());
        QTRY_VERIFY(!closed);

        Term* second = openTerminal();
        QVERIFY(second->isVisible());
        QVERIFY(f->comm1.portOpen());
        QVERIFY(shown("Text1").isEmpty());
        QVERIFY(shown("Text3").isEmpty());
        QVERIFY(f->prompts.boxes.isEmpty());
    }

    void typedKeys_data()
    {
        // The insertion point stands at 2 after "ab". A key echoed as one character leaves it at
        // 3, a caret pair at 4, and a carriage return, whose pair is followed by a line break, at
        // 5.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text"); // empty: as the key gives it
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<int>("cursor"); // where the insertion point is after "ab" and the key
        const int none = Qt::NoModifier;
        QTest::newRow("a") << int(Qt::Key_A) << none << "" << QByteArray("a") << "a" << 3;
        // A typed space counts as a control code: 32 + 64 = 96, the back quote. Received spaces
        // are shown plainly instead.
        QTest::newRow("space") << int(Qt::Key_Space) << none << "" << QByteArray(" ") << "^`" << 4;
        QTest::newRow("Enter") << int(Qt::Key_Return) << none << "" << QByteArray("\r") << "^M\n"
                               << 5;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "" << QByteArray("\r") << "^M\n"
            << 5;
        // Backspace is sent as code 8 and echoed as 8 + 64 = 72, "H". It erases nothing, so "ab"
        // stays in the box.
        QTest::newRow("Backspace")
            << int(Qt::Key_Backspace) << none << "" << QByteArray("\b") << "^H" << 4;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << none << "" << QByteArray("\x1b") << "^["
                                << 4;
        // The length is given because QByteArray("\0") would stop at the NUL and be empty, and the
        // row would then expect nothing to be sent.
        QTest::newRow("F10") << int(Qt::Key_F10) << none << "" << QByteArray(1, '\0') << "^@" << 4;
        QTest::newRow("Shift+F10")
            << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "" << QByteArray(1, '\0') << "^@" << 4;
        QTest::newRow("Ctrl+F10") << int(Qt::Key_F10) << int(Qt::ControlModifier) << ""
                                  << QByteArray(1, '\0') << "^@" << 4;
        // The Control key, as the platform reports it.
        const int ctrl = TypingFilter::controlModifier;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << "" << QByteArray("\x01") << "^A" << 4;
        // Shift makes no difference to the code: Z gives 26 with or without it. The text "Z" is
        // passed explicitly, so typedKeys() takes the sendKeyEvent() path.
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(ctrl | Qt::ShiftModifier) << "Z"
                                      << QByteArray("\x1a") << "^Z" << 4;
        QTest::newRow("Ctrl+M") << int(Qt::Key_M) << ctrl << "" << QByteArray("\r") << "^M\n" << 5;
        QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << ctrl << "" << QByteArray("\x1b")
                                << "^[" << 4;
        QTest::newRow("Ctrl+_") << int(Qt::Key_Underscore) << ctrl << "_" << QByteArray("\x1f")
                                << "^_" << 4;
        QTest::newRow("Ctrl+@") << int(Qt::Key_At) << ctrl << "@" << QByteArray(1, '\0') << "^@"
                                << 4;
        // Control turns Enter from CR into LF. The echo is the pair alone, since a line break
        // follows CR and not LF.
        QTest::newRow("Ctrl+Enter")
            << int(Qt::Key_Return) << ctrl << "" << QByteArray("\n") << "^J" << 4;
        QTest::newRow("Ctrl+keypad Enter") << int(Qt::Key_Enter) << int(ctrl | Qt::KeypadModifier)
                                           << "" << QByteArray("\n") << "^J" << 4;
        // 127 lies above the control codes, so it is echoed as the character itself, one position
        // wide, and not as a pair.
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << ctrl << ""
                                        << QByteArray("\x7f") << QString(QChar(127)) << 3;
        // Control together with Alt is how AltGr may be reported. The character it typed has to be
        // sent as it is; treated as Ctrl+@ it would go out as NUL.
        QTest::newRow("AltGr+Q typing @ as Ctrl+Alt")
            << int(Qt::Key_At) << int(ctrl | Qt::AltModifier) << "@" << QByteArray("@") << "@" << 3;
        // Here the event's text already holds code 3, and the modifier is Qt::ControlModifier
        // whatever TypingFilter::controlModifier may be. The code goes out once, unchanged.
        QTest::newRow("Ctrl+C as the platform types it")
            << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03" << QByteArray("\x03") << "^C"
            << 4;
        QTest::newRow("Latin-1 e acute")
            << int(Qt::Key_Eacute) << none << QString::fromLatin1("\xe9") << QByteArray("\xe9")
            << QString::fromLatin1("\xe9") << 3;
        // Two code points, e and U+0301, have to be composed into U+00E9 before the conversion to
        // Latin-1, giving the single byte E9 and a single echoed character.
        QTest::newRow("e and a combining acute")
            << int(Qt::Key_Eacute) << none << QString::fromUtf8("e\xcc\x81") << QByteArray("\xe9")
            << QString::fromLatin1("\xe9") << 3;
        // U+20AC has no Latin-1 byte. It is neither sent nor echoed, so that the box does not show
        // something the reader never got.
        QTest::newRow("euro sign, not Latin-1")
            << int(Qt::Key_unknown) << none << QString::fromUtf8("\xe2\x82\xac") << QByteArray()
            << "" << 2;
        // Arrow keys still move the insertion point, here from 2 back to 1, without sending
        // anything.
        QTest::newRow("left arrow") << int(Qt::Key_Left) << none << "" << QByteArray() << "" << 1;
        // The event carries 127 as its text, yet nothing is sent, unlike Ctrl+Backspace. The
        // insertion point is at the end, so there is nothing to delete either.
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << "\x7f" << QByteArray() << "" << 2;
    }
    void typedKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        QFETCH(QString, echo);
        QFETCH(int, cursor);
        openTerminal();
        QPlainTextEdit* text1 = box("Text1");
        QTest::keyClicks(text1, "ab");
        // Waits until "ab" has arrived before the record is cleared. Cleared earlier, a late "b"
        // would be counted among the bytes of the key under test.
        QCOMPARE(f->wire(2), QByteArray("ab"));
        f->reader.clearReceived();

        const auto mods = Qt::KeyboardModifiers(modifiers);
        // With no text given, QTest derives it from the key. Otherwise the press and the release
        // are sent by hand, since keyClick() has no way to state the text.
        if (text.isEmpty()) {
            QTest::keyClick(text1, Qt::Key(key), mods);
        } else {
            QTest::sendKeyEvent(QTest::Press, text1, Qt::Key(key), text, mods);
            QTest::sendKeyEvent(QTest::Release, text1, Qt::Key(key), text, mods);
        }
        // The box and the insertion point are read before sentBeforeMarker() adds its "z" to both.
        QCOMPARE(text1->toPlainText(), "ab" + echo);
        QCOMPARE(text1->textCursor().position(), cursor);
        QCOMPARE(sentBeforeMarker(), sent);
    }

    void terminalModeGivesTheTerminalTheKeyboard()
    {
        // The fixture's main window has to be on screen and active first; otherwise the terminal
        // coming forward would prove nothing about taking activation from it.
        f->window.show();
        QVERIFY(QTest::qWaitForWindowActive(&f->window));
        Term* window = openTerminal();
        // The window system grants activation in its own time, so it is awaited. The focus widget
        // is meaningful only once the terminal is the active window.
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QCOMPARE(QApplication::focusWidget(), box("Text1"));

        // Back to the main window with the focus left in the Reader box: "Terminal Mode"
        // brings the terminal forward with the focus in the typing box again.
        QTest::keyClick(box("Text1"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box("Text3"));
        f->window.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &f->window);
        QCOMPARE(openTerminal(), window);
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QCOMPARE(QApplication::focusWidget(), box("Text1"));

        // Typed at whatever holds the focus, not at Text1 by name, so the row shows where a user's
        // key would really land.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K);
        QCOMPARE(shown("Text1"), QString("k"));
        QCOMPARE(sentBeforeMarker(), QByteArray("k"));
    }

    void inputMethodTextIsTypedToo()
    {
        openTerminal();
        QInputMethodEvent commit;
        // The commit string is e acute, the euro sign and "!" in UTF-8. The euro sign drops out by
        // itself while its neighbours go through, so one unsendable character does not lose the
        // rest of the text.
        commit.setCommitString(QString::fromUtf8("\xc3\xa9\xe2\x82\xac!"));
        QApplication::sendEvent(box("Text1"), &commit);
        QCOMPARE(shown("Text1"), QString::fromLatin1("\xe9!"));
        QCOMPARE(sentBeforeMarker(), QByteArray("\xe9!"));
    }

    void tabAndF10ComeBeforeShortcuts()
    {
        Term* window = openTerminal();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(QApplication::focusWidget(), box("Text1"));
        // Shortcuts on the terminal window for the same two keys. Qt offers a key to shortcuts
        // before the focused widget unless that widget claims it, so these would swallow Tab and
        // F10 if the boxes did not claim them.
        QShortcut tab(QKeySequence(Qt::Key_Tab), window);
        QShortcut f10(QKeySequence(Qt::Key_F10), window);
        QSignalSpy tabTaken(&tab, &QShortcut::activated);
        QSignalSpy f10Taken(&f10, &QShortcut::activated);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box("Text3"));
        // The two boxes are the whole Tab cycle: from Text3 it wraps back to Text1, and Shift+Tab
        // from Text1 goes to Text3.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box("Text1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), box("Text3"));
        // Returns to the typing box first, because F10 is to be typed there: one NUL sent, "^@"
        // echoed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);

        QCOMPARE(tabTaken.count(), 0);
        QCOMPARE(f10Taken.count(), 0);
        QCOMPARE(shown("Text1"), QString("^@"));
        QVERIFY(shown("Text3").isEmpty());
        QCOMPARE(sentBeforeMarker(), QByteArray(1, '\0'));
    }

    void typingIntoTheReceiveBoxSendsNothing()
    {
        openTerminal();
        // Text typed here is a plain edit of the box. The space stays a space and is not turned
        // into the pair that Text1 would show.
        QTest::keyClicks(box("Text3"), "x y");
        QCOMPARE(shown("Text3"), QString("x y"));
        QCOMPARE(sentBeforeMarker(), QByteArray());
    }

    void receivedBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // CR shows as its pair plus a line break, LF as its pair alone. The "^J" of a CR LF
        // therefore opens the next line.
        QTest::newRow("OK CR LF") << QByteArray("OK\r\n") << "OK^M\n^J";
        QTest::newRow("NUL") << QByteArray(1, '\0') << "^@";
        QTest::newRow("1") << QByteArray("\x01") << "^A";
        QTest::newRow("27") << QByteArray("\x1b") << "^[";
        QTest::newRow("space") << QByteArray(" ") << " ";
        QTest::newRow("127") << QByteArray("\x7f") << QString(QChar(127));
        QTest::newRow("233") << QByteArray("\xe9") << QString::fromLatin1("\xe9");
        QTest::newRow("255") << QByteArray("\xff") << QString::fromLatin1("\xff");
    }
    void receivedBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        openTerminal();
        f->reader.send(bytes);
        // this-> is needed because the fetched column of the same name hides the method.
        QTRY_COMPARE(this->shown("Text3"), shown);
        QVERIFY(this->shown("Text1").isEmpty());
        // Showing a byte must not send it back; a terminal that echoed to the reader would leave
        // it here.
        QVERIFY(f->reader.received().isEmpty());
    }

    void onlyACarriageReturnMovesTheInsertionPoint()
    {
        openTerminal();
        QPlainTextEdit* text3 = box("Text3");
        QByteArray many;
        // A hundred lines are more than the box can show at once, so the scroll bar has a range to
        // move in.
        for (int i = 0; i < 100; ++i)
            many += "line " + QByteArray::number(i) + "\r\n";
        f->reader.send(many);
        QTRY_VERIFY(shown("Text3").endsWith("line 99^M\n^J"));
        QVERIFY(text3->textCursor().atEnd());
        QScrollBar* view = text3->verticalScrollBar();
        // The scroll range follows the text layout, which may come after the text itself, so the
        // end position is awaited.
        QTRY_COMPARE(view->value(), view->maximum());

        // The user goes back to the top; bytes without a CR leave them there.
        QTextCursor top = text3->textCursor();
        // Position 2 is in the first line, far from where new bytes are added. The view is moved
        // separately with setValue(), so both can be checked for staying put.
        top.setPosition(2);
        text3->setTextCursor(top);
        view->setValue(0);
        f->reader.send("more");
        QTRY_VERIFY(shown("Text3").endsWith("^Jmore"));
        QCOMPARE(text3->textCursor().position(), 2);
        QCOMPARE(view->value(), 0);

        // The CR takes the insertion point and the view back to the end, even though the user had
        // scrolled away.
        f->reader.send("\r");
        QTRY_VERIFY(shown("Text3").endsWith("^Jmore^M\n"));
        QVERIFY(text3->textCursor().atEnd());
        QTRY_COMPARE(view->value(), view->maximum());
    }

    void openFailure_data()
    {
        QTest::addColumn<bool>("portBusy");
        QTest::newRow("no such device") << false;
        QTest::newRow("port held by an operation") << true;
    }
    void openFailure()
    {
        QFETCH(bool, portBusy);
        // The terminal opened while an operation holds the port (its click dispatched during
        // a reply wait) must not read, write or close that operation's port.
        if (portBusy)
            QVERIFY(f->window.exchange().opencomm());
        else
            f->click("Option2");
        Term* window = openTerminal();
        QCOMPARE(f->prompts.texts(), QStringList{ReaderTexts::cannotOpen});
        QVERIFY(window->isVisible());
        // The failed open leaves the port as it was: still open for the operation, or still
        // closed.
        QCOMPARE(f->comm1.portOpen(), portBusy);

        QTest::keyClick(box("Text1"), Qt::Key_A);
        QCOMPARE(shown("Text1"), QString("a"));
        f->reader.send("for the operation\r");
        // A fixed wait, since there is no event to wait for when the expected result is that
        // nothing appears.
        QTest::qWait(100);
        QVERIFY(shown("Text3").isEmpty());
        window->close();
        QCOMPARE(f->comm1.portOpen(), portBusy);
        QCOMPARE(f->prompts.boxes.size(), 1);
        if (!portBusy)
            return;
        QByteArray reply;
        // The bytes are still waiting for the operation, which proves the terminal did not read
        // them. The CR ends the reply and is not part of it.
        QVERIFY(f->window.exchange().getinput(reply, 100, 1000));
        QCOMPARE(reply, QByteArray("for the operation"));
        f->window.exchange().send("q\r");
        // Had the "a" typed above gone out, it would stand before "q" in what the reader got.
        QCOMPARE(f->wire(2), QByteArray("q\r"));
    }

    void lineHungUpWhileShown()
    {
        openTerminal();
        f->reader.send("before\r");
        QTRY_COMPARE(shown("Text3"), QString("before^M\n"));
        f->reader.hangUp();
        QTRY_COMPARE(f->prompts.texts(), QStringList{Term::lostText});
        QCOMPARE(f->prompts.boxes.first().buttons, Prompts::Buttons::Ok);
        QVERIFY(!f->comm1.portOpen());
        QVERIFY(!term()->holdsPort());
        // Polling has to stop with the port gone, or each further poll could run into the lost
        // line again.
        QVERIFY(!term()->findChild<ReceivePoll*>("Timer1")->isRunning());

        // The window stays usable, and nothing more is said.
        QTest::keyClick(box("Text1"), Qt::Key_A);
        QCOMPARE(shown("Text1"), QString("a"));
        // Leaves time for a second message to show up, were there one.
        QTest::qWait(200);
        QCOMPARE(f->prompts.boxes.size(), 1);
        term()->close();
        QCOMPARE(f->prompts.boxes.size(), 1);
    }

    // With the real boxes, the terminal's own boxes open over the terminal, not over the main
    // window, which may be minimised or on another screen.
    void boxesOpenOverTheTerminal_data()
    {
        QTest::addColumn<bool>("hangUp");
        QTest::newRow("the line lost") << true;
        QTest::newRow("Save As") << false;
    }
    void boxesOpenOverTheTerminal()
    {
        QFETCH(bool, hangUp);
        // The fixture's prompts are scripted and open no boxes, so it goes first and the row
        // builds its own main window, given just the two ports.
        f.reset();
        SimulatedReader reader;
        // Any port number leads to the simulated device. The reader and ports are declared before
        // the window, so that they are destroyed after it.
        QtSerialPort comm([&reader](int) { return reader.devicePath(); });
        QtSerialPort probePort;
        MainWindow window(comm, probePort);
        window.findChild<QAbstractButton*>("Command12")->click();
        Term* terminal = window.findChild<TerminalLauncher*>()->term();
        QVERIFY(terminal && terminal->holdsPort());

        // Each modal box is answered as soon as it shows, after noting where it opened.
        QList<QWidget*> parents;
        QTimer answer;
        // The boxes run their own event loops, in which this timer keeps firing. Calling "reject"
        // by name works for a message box and a file dialog alike, both being QDialogs.
        connect(&answer, &QTimer::timeout, [&parents] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                parents << box->parentWidget();
                QMetaObject::invokeMethod(box, "reject");
            }
        });
        answer.start(10);
        // The loss of the line is noticed later, from the event loop, while saveAs() returns after
        // its dialog has been dismissed.
        if (hangUp)
            reader.hangUp();
        else
            terminal->readerBox().saveAs();
        QTRY_COMPARE(parents.size(), 1);
        QCOMPARE(parents.first(), terminal);
    }

    void operationWhileTheTerminalHoldsThePort()
    {
        openTerminal();
        ReaderExchange& exchange = f->window.exchange();
        // The operation has to use the very port that the terminal holds, otherwise it would not
        // be refused.
        QVERIFY(f->window.findChild<QRadioButton*>("Option1")->isChecked());
        QCOMPARE(exchange.openReader(), Outcome::PortUnavailable);
        QCOMPARE(f->prompts.texts(), QStringList{ReaderTexts::cannotOpen});
        // The refused operation must not close on its way out a port it did not open.
        QVERIFY(f->comm1.portOpen());

        // The terminal goes on: it still reads everything waiting and sends each key.
        f->reader.send("AB\rCD");
        QTRY_COMPARE(shown("Text3"), QString("AB^M\nCD"));
        QTest::keyClick(box("Text1"), Qt::Key_X);
        QCOMPARE(sentBeforeMarker(), QByteArray("x"));
    }

    void closingTheMainWindowEndsTheProgram()
    {
        f->window.show();
        QPointer<Term> window = openTerminal();
        QVERIFY(f->comm1.portOpen());
        // Queued before exec() so that it runs as soon as the loop starts. Closing the main window
        // has to take the terminal along: a visible window left over would keep the program
        // running.
        QTimer::singleShot(0, &f->window, &QWidget::close);
        QObject thisRow; // the limit goes with the row: a later exec() must not meet it
        // If the loop has not ended within five seconds it is left with code 1, and the comparison
        // with 0 fails instead of hanging the run.
        QTimer::singleShot(5000, &thisRow, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window || !window->isVisible());
        QVERIFY(!f->comm1.portOpen());
    }

    void scrollbackKeepsTheLastLines()
    {
        openTerminal();
        // With 10000 kept lines this sends L00000 to L11999. The first 2000 fall out, so L02000
        // opens the box.
        const int lines = TerminalBox::keptLines + 2000;
        QByteArray flood;
        for (int i = 0; i < lines; ++i)
            flood += "L" + QByteArray::number(i).rightJustified(5, '0') + "\r\n";
        f->reader.send(flood);
        QPlainTextEdit* text3 = box("Text3");
        // The last block holds just the "^J" of the final LF; the last numbered line is the one
        // before it. That extra block is also why the count is one more than keptLines.
        QTRY_COMPARE(text3->document()->lastBlock().previous().text(), QString("^JL11999^M"));
        QCOMPARE(text3->document()->firstBlock().text(), QString("^JL02000^M"));
        QCOMPARE(text3->blockCount(), TerminalBox::keptLines + 1);
    }
};

QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
