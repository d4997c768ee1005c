// The terminal's Reader box as a diagnostic tool, against the simulated reader: its context
// menu, logging the line to a file, saving what the box shows, and clearing it.
#include "prompts/file_to_write.h"
#include "support/file_size_limit.h"
#include "support/reader_texts.h"
#include "support/window_fixture.h"
#include "terminal/caret.h"
#include "terminal/reader_box.h"
#include "terminal/term.h"
#include "terminal/terminal_box.h"
#include "terminal/terminal_launcher.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <sys/stat.h>

using namespace ReaderTexts;

namespace
{

// Every byte value, CR and LF among them, and again backwards.
QByteArray everyByte()
{
    // 512 bytes in all. Running through the codes both ways puts each one next to different
    // neighbours, so a log that altered line ends or dropped a code would differ.
    QByteArray bytes;
    for (int code = 0; code < 256; ++code)
        bytes += char(code);
    QByteArray backwards = bytes;
    std::reverse(backwards.begin(), backwards.end());
    return bytes + backwards;
}

// A menu's entries, without the shortcuts shown beside them, " (off)" after a disabled one.
QStringList entries(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        // Qt puts the shortcut after a tab in the text, so the part before the tab is the entry's
        // name.
        if (!action->isSeparator())
            texts << action->text().section('\t', 0, 0) + (action->isEnabled() ? "" : " (off)");
    }
    return texts;
}

// The texts include the "&" of the keyboard mnemonic, because choose() compares them with the
// action's whole text.
const QString logToFile = QStringLiteral("&Log to File...");
const QString stopLogging = QStringLiteral("&Stop Logging");
const QString saveAs = QStringLiteral("Save &As...");
const QString clearBox = QStringLiteral("Cl&ear");

} // namespace

class TestTerminalReaderBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    std::unique_ptr<QTemporaryDir> dir;

    Term* term() { return f->window.findChild<TerminalLauncher*>()->term(); }
    QPlainTextEdit* text3() { return term()->findChild<QPlainTextEdit*>("Text3"); }
    QString path(const QString& name) { return dir->filePath(name); }
    // "pipe.SUFFIX", a named pipe that nothing reads, and "link.SUFFIX", a link to it: named
    // as the dialog names a file of that kind.
    void makePipeAndLink(const QString& suffix)
    {
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe." + suffix)).constData(), 0600), 0);
        QVERIFY(QFile::link(path("pipe." + suffix), path("link." + suffix)));
    }
    bool stillAPipe(const QString& suffix)
    {
        const QFileInfo pipe(path("pipe." + suffix));
        return pipe.exists() && !pipe.isFile() && !pipe.isSymLink();
    }
    void openTerminal() { f->click("Command12"); }

    // The Reader box's own entries as its context menu shows them now.
    QStringList ourEntries()
    {
        // A new menu each time, because entries are enabled and named according to the box's state
        // when the menu is made. The caller owns it, hence the unique_ptr.
        const std::unique_ptr<QMenu> menu(term()->readerBox().createMenu());
        const QStringList all = entries(*menu);
        // The box's standard entries come first, so the last three are the terminal's own.
        return all.mid(all.size() - 3);
    }
    // Chooses an entry of the context menu, as the user does.
    void choose(const QString& entry)
    {
        const std::unique_ptr<QMenu> menu(term()->readerBox().createMenu());
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                // A failure here returns from choose() alone. The row is marked as failed, but the
                // calling test goes on to its next line.
                QVERIFY2(action->isEnabled(), qPrintable(entry + " is disabled"));
                // Runs the whole action before returning, prompts included, so whatever it asks
                // for has to be set up before.
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(entry + " is not in the menu"));
    }
    void startLog(const QString& file)
    {
        // The scripted dialog answers with this path, so it is set before the entry is chosen.
        f->prompts.savePath = file;
        choose(logToFile);
    }
    // Sends bytes and waits until the box has shown them all.
    void receive(const QByteArray& bytes)
    {
        // Code 4 marks the end and shows as "^D". The box's last line must not end in "^D"
        // already, or the wait is over before the new bytes arrive. A running log gets the mark
        // too, which is why expected contents contain "\x04".
        f->reader.send(bytes + "\x04");
        QTRY_VERIFY(text3()->document()->lastBlock().text().endsWith("^D"));
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        f = std::make_unique<WindowFixture>();
        f->reader.setSilent(true);
    }
    void cleanup()
    {
        // The fixture goes first, so that the terminal and any log it still has open are closed
        // before their folder is removed.
        f.reset();
        dir.reset();
    }

    void menuEntriesFollowTheBox()
    {
        openTerminal();
        {
            const std::unique_ptr<QMenu> menu(term()->readerBox().createMenu());
            const QStringList all = entries(*menu);
            // The box's own entries stay, before ours.
            QVERIFY(all.indexOf("&Copy (off)") >= 0);
            QVERIFY(all.indexOf("Select All (off)") >= 0);
            QVERIFY(all.indexOf("Select All (off)") < all.indexOf(logToFile));
        }
        QCOMPARE(ourEntries(), (QStringList{logToFile, saveAs + " (off)", clearBox + " (off)"}));

        receive("OK\r\n");
        QCOMPARE(ourEntries(), (QStringList{logToFile, saveAs, clearBox}));
        startLog(path("session.log"));
        QVERIFY(term()->readerBox().isLogging());
        QCOMPARE(ourEntries(), (QStringList{stopLogging, saveAs, clearBox}));
        // Clearing leaves nothing to save or clear, so both entries go off, while logging carries
        // on.
        choose(clearBox);
        QCOMPARE(ourEntries(), (QStringList{stopLogging, saveAs + " (off)", clearBox + " (off)"}));
        choose(stopLogging);
        QVERIFY(!term()->readerBox().isLogging());
        QCOMPARE(ourEntries().first(), logToFile);

        // With the line gone nothing more can come: no log to start.
        f->reader.hangUp();
        // Waits for the message about the lost line: until then the terminal still holds the port
        // and a log could start.
        QTRY_COMPARE(f->prompts.texts(), QStringList{Term::lostText});
        QCOMPARE(ourEntries().first(), logToFile + " (off)");
    }

    void noLogWithoutThePort()
    {
        // Option2 has no device behind it, so the terminal opens without a port and a log would
        // have nothing to record.
        f->click("Option2");
        openTerminal();
        QCOMPARE(f->prompts.texts(), QStringList{cannotOpen});
        QCOMPARE(ourEntries().first(), logToFile + " (off)");
    }

    void theBoxOpensItsMenuOnRequest()
    {
        openTerminal();
        QStringList shown;
        // The menu runs its own event loop inside sendEvent(), so the look at it is queued
        // beforehand. If no menu appears, the list stays empty and the comparison fails.
        QTimer::singleShot(0, this, [&shown] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // The entries are copied before the menu is closed, since it may not outlive that.
                shown = entries(*menu);
                menu->close();
            }
        });
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                  text3()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(text3(), &request);
        QCOMPARE(shown.mid(shown.size() - 3),
                 (QStringList{logToFile, saveAs + " (off)", clearBox + " (off)"}));
    }

    void theLogHoldsEveryByteAsItCame()
    {
        openTerminal();
        const QString file = path("session.log");
        {
            // An existing file makes the replace question come up, and its old text would show in
            // the comparison if the log appended to it.
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older session that the user chose to replace");
        }
        // Shown before logging starts, so these bytes must not turn up in the file.
        receive("before the log\r\n");
        startLog(file);
        QCOMPARE(f->prompts.saveRequests.size(), 1);
        const Prompts::SaveRequest& asked = f->prompts.saveRequests.first();
        QCOMPARE(asked.fileName, QString("reader.log"));
        QVERIFY(asked.confirmOverwrite);

        QByteArray sent;
        for (int round = 0; round < 20; ++round)
            sent += everyByte();
        // A line without end: broken on screen, whole in the log.
        sent += '\r' + QByteArray(3 * TerminalBox::lineWidth + 10, 'x');
        for (qsizetype at = 0; at < sent.size(); at += 3000)
            f->reader.send(sent.mid(at, 3000));
        // Waits for the full size first, then compares once; comparing the contents straight away
        // would meet a half-written log.
        QTRY_COMPARE(contents(file).size(), sent.size());
        QCOMPARE(contents(file), sent);
        const QTextBlock last = text3()->document()->lastBlock();
        QCOMPARE(last.text(), QString(10, 'x'));
        int fullLines = 0;
        // Walks backwards from the last block as long as lines start with x. The line before them
        // starts with a caret, which ends the loop.
        for (QTextBlock block = last.previous(); block.text().startsWith('x');
             block = block.previous(), ++fullLines)
            QCOMPARE(block.length() - 1, TerminalBox::lineWidth);
        QCOMPARE(fullLines, 3);

        choose(stopLogging);
        receive("after the log");
        // Bytes that arrive after the log has stopped are shown but leave the file unchanged.
        QCOMPARE(contents(file), sent);
        QCOMPARE(f->prompts.texts(), QStringList{replaceQuestion(file)});
    }

    // A reader logging reads at the line's pace: the box is brought up to date in a few steps a
    // second, not per byte, yet shows every byte in order, the line still open included, and
    // the log holds them exactly.
    void aReaderAtTheLinesPaceIsShownAndLoggedByteForByte()
    {
        openTerminal();
        const QString file = path("pace.log");
        startLog(file);
        // Set before the bytes are sent, so that they arrive spread over time and not in one
        // burst.
        f->reader.setLinePace(true);
        QByteArray sent;
        for (int line = 0; line < 20; ++line)
            sent += "READ " + QByteArray::number(line).rightJustified(6, '0') +
                    QByteArray(51, char('A' + line)) + "\r\n";
        sent += "open line";
        f->reader.send(sent);
        QTRY_COMPARE(contents(file).size(), sent.size());
        QCOMPARE(contents(file), sent);
        // Awaited separately from the log, because the box catches up in steps and may still be
        // behind. No width is passed: 64 bytes stay far below the line width.
        QTRY_COMPARE(text3()->toPlainText(), Caret::text(sent, Caret::receivedPrintableFrom));
    }

    // Whatever the desktop's dialog asks about, the file that will be written is asked about
    // once before it is replaced: a name typed without ".log" or ".txt" gets it after the
    // dialog, and "No" leaves the file as it was.
    void replacingAFileIsAskedAbout_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("log, typed without extension") << logToFile << "session"
                                                      << "session.log";
        QTest::newRow("save as, typed without extension") << saveAs << "kept"
                                                          << "kept.txt";
    }
    void replacingAFileIsAskedAbout()
    {
        QFETCH(QString, entry);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        openTerminal();
        // Save As is disabled while the box is empty, so something has to be shown before the
        // entry is chosen.
        receive("OK\r");
        const QString file = dir->filePath(written);
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("keep me");
        }
        // The name without its extension is what the dialog returns; the existing file has the
        // full name. The question therefore has to be about the completed name.
        f->prompts.savePath = dir->filePath(typed);
        f->prompts.answers = {Prompts::Answer::No};
        // "No" brings the dialog back; this time the user cancels it.
        f->prompts.onMessage = [this] { f->prompts.savePath.reset(); };
        choose(entry);

        QCOMPARE(f->prompts.texts(), QStringList{replaceQuestion(file)});
        QCOMPARE(f->prompts.boxes.first().buttons, Prompts::Buttons::YesNo);
        // One request before the "No" and one after it.
        QCOMPARE(f->prompts.saveRequests.size(), 2);
        QVERIFY(!term()->readerBox().isLogging());
        QCOMPARE(contents(file), QByteArray("keep me"));
    }

    void theLogEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop Logging") << "stop";
        QTest::newRow("the terminal closed") << "close";
        QTest::newRow("the line lost") << "hang up";
    }
    void theLogEnds()
    {
        QFETCH(QString, how);
        openTerminal();
        const QString file = path("session.log");
        startLog(file);
        receive("logged\r\n");
        if (how == "stop")
            choose(stopLogging);
        else if (how == "close")
            term()->close();
        else
            f->reader.hangUp();
        if (how == "hang up")
            QTRY_COMPARE(f->prompts.texts(), QStringList{Term::lostText});
        else
            QVERIFY(f->prompts.boxes.isEmpty());
        // After closing, the terminal may be gone altogether, which ends the log as well.
        QVERIFY(!term() || !term()->readerBox().isLogging());
        // The file is complete at this point however the log ended, with the end mark from
        // receive() as its last byte.
        QCOMPARE(contents(file), QByteArray("logged\r\n\x04"));
    }

    void aFailingWriteEndsTheLogOnce()
    {
        openTerminal();
        // A file already there under the name the dialog gives, so replacing it is asked about
        // first, on a volume that is full.
        const QString full = path("full.log");
        {
            QFile earlier(full);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("an earlier log\r\n");
        }
        startLog(full);
        QVERIFY(term()->readerBox().isLogging());
        {
            const FileSizeLimit volumeFull(0);
            f->reader.send("not written\r");
            QTRY_COMPARE(f->prompts.boxes.size(), 2);
        }
        QCOMPARE(f->prompts.boxes.first().text, replaceQuestion(full));
        const ScriptedPrompts::Box told = f->prompts.boxes.last();
        QCOMPARE(told.text, "Logging stopped\rCannot write " + full + "\rFile too large");
        QCOMPARE(told.icon, Prompts::Icon::Exclamation);
        QVERIFY(!term()->readerBox().isLogging());

        // The terminal goes on showing what arrives, and says nothing more.
        receive("still shown\r");
        QCOMPARE(text3()->toPlainText(), QString("not written^M\nstill shown^M\n^D"));
        QCOMPARE(f->prompts.boxes.size(), 2);
        QCOMPARE(ourEntries().first(), logToFile);
    }

    // A named pipe that nothing reads would hold an open for writing for ever: it is refused
    // at once, and stays as it was.
    void aLogThatDoesNotStart_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("dialog cancelled") << true << "session.log"
                                          << "";
        QTest::newRow("folder missing") << false << "missing/session.log"
                                        << "No such file or directory";
        QTest::newRow("a named pipe") << false << "pipe.log"
                                      << "Not a regular file (a named pipe)";
        QTest::newRow("a link to a named pipe") << false << "link.log"
                                                << "Not a regular file (a named pipe)";
    }
    void aLogThatDoesNotStart()
    {
        QFETCH(bool, cancelled);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        makePipeAndLink("log");
        openTerminal();
        const QString file = path(name);
        f->prompts.savePath = cancelled ? std::nullopt : std::optional<QString>(file);
        choose(logToFile);
        QVERIFY(!term()->readerBox().isLogging());
        QCOMPARE(ourEntries().first(), logToFile);
        QVERIFY(stillAPipe("log"));
        if (cancelled) {
            QVERIFY(f->prompts.boxes.isEmpty());
            return;
        }
        // The dialog asks first whether to replace what is there.
        QStringList told{"Logging did not start\rCannot create " + file + "\r" + reason};
        if (QFileInfo::exists(file))
            told.prepend(replaceQuestion(file));
        QCOMPARE(f->prompts.texts(), told);
        QCOMPARE(f->prompts.boxes.last().icon, Prompts::Icon::Exclamation);
    }

    void saveAsWritesTheBoxAsShown()
    {
        openTerminal();
        const QByteArray sent = everyByte() + "\r\nlast line";
        receive(sent);
        // Text typed into the box is part of what it shows, so it has to be saved along with the
        // received bytes.
        QTest::keyClicks(text3(), " typed");
        const QString file = path("reader.txt");
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older save that the user chose to replace");
        }
        f->prompts.savePath = file;
        choose(saveAs);
        QCOMPARE(f->prompts.saveRequests.last().fileName, QString("reader.txt"));
        QVERIFY(f->prompts.saveRequests.last().confirmOverwrite);
        // UTF-8, a line feed between lines, the no-break space (byte 160) kept as it is shown.
        const QString shown = Caret::text(sent + "\x04", Caret::receivedPrintableFrom);
        QCOMPARE(contents(file), (shown + " typed").toUtf8());
        // C2 A0 is the no-break space in UTF-8. toPlainText() turns that character into an
        // ordinary space, so a save built on it alone would lose byte 160.
        QVERIFY(contents(file).contains("\xc2\xa0"));
        // Received CRs are saved as the visible "^M", so a real CR in the file could come only
        // from the line ends.
        QVERIFY(!contents(file).contains('\r'));
        QCOMPARE(f->prompts.texts(), QStringList{replaceQuestion(file)});
    }

    // A save puts a new file in the old one's place: a named pipe there (or a link to one) is
    // refused, and stays a pipe.
    void saveAsFailureIsTold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // empty: any of the system's words
        QTest::newRow("folder missing") << "missing/reader.txt"
                                        << "";
        QTest::newRow("a named pipe") << "pipe.txt"
                                      << "Not a regular file (a named pipe)";
        QTest::newRow("a link to a named pipe") << "link.txt"
                                                << "Not a regular file (a named pipe)";
    }
    void saveAsFailureIsTold()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        makePipeAndLink("txt");
        openTerminal();
        receive("OK\r");
        const QString file = path(name);
        f->prompts.savePath = file;
        choose(saveAs);
        // The dialog asks first whether to replace what is there.
        const bool there = QFileInfo::exists(file);
        QCOMPARE(f->prompts.boxes.size(), there ? 2 : 1);
        const QString told = f->prompts.boxes.last().text;
        QVERIFY2(told.startsWith("The Reader box was not saved\rCannot write " + file + "\r"),
                 qPrintable(told));
        QVERIFY(told.size() > told.lastIndexOf('\r') + 1);
        QVERIFY(!told.endsWith("Unknown error"));
        if (!reason.isEmpty())
            QCOMPARE(told.mid(told.lastIndexOf('\r') + 1), reason);
        QVERIFY(stillAPipe("txt"));
        QVERIFY(!QFile::exists(path("missing/reader.txt")));
    }

    void clearEmptiesTheBoxAndTheLogGoesOn()
    {
        openTerminal();
        const QString file = path("session.log");
        startLog(file);
        receive("first\r\n");
        choose(clearBox);
        // Also needed for the next receive(): the old "^D" would otherwise end its wait at once.
        QVERIFY(text3()->toPlainText().isEmpty());
        receive("second\r\n");
        QCOMPARE(text3()->toPlainText(), QString("second^M\n^J^D"));
        // The log holds both parts and both end marks, untouched by clearing the box between them.
        QCOMPARE(contents(file), QByteArray("first\r\n\x04second\r\n\x04"));
        // Still bounded, still without an undo history.
        QCOMPARE(text3()->maximumBlockCount(), TerminalBox::keptLines + 1);
        QVERIFY(!text3()->isUndoRedoEnabled());
    }
};

QTEST_MAIN(TestTerminalReaderBox)
#include "tst_terminal_reader_box.moc"
