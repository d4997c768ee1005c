// What a screen reader speaks for each control, and the pointer while an operation runs.
#include "support/window_fixture.h"
#include "terminal/term.h"
#include "terminal/terminal_launcher.h"

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>

namespace
{

// Asks Qt's accessibility layer rather than reading the caption, so a text box or a frame is
// judged by what assistive technology gets. A widget without an interface yields an empty string
// and fails the checks as a blank name does.
QString spokenName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    // The interface belongs to Qt's own cache, so it must not be deleted here.
    return face ? face->text(QAccessible::Name) : QString();
}

// Every control a user can reach, whether by Tab or by pointer.
bool reachable(const QWidget* widget)
{
    // Click-only focus counts too, since just Qt::NoFocus is ruled out.
    return widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

private slots:
    // Qt Test runs this before each data row, so a silenced reader or a message hook set by one
    // row never reaches the next.
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    void everyControlHasTheNameOfWhatItDoes_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        // On/off names carry their group, because a bare "On" says nothing when heard alone. The
        // numbers are no guide to the order: Option3 is an On, but so are Option10 and Option12,
        // with Option9 and Option11 as their Offs.
        const std::pair<const char*, const char*> names[] = {
            {"Option1", "Comm Port 1"},
            {"Option2", "Comm Port 2"},
            {"Command1", "Click for Reader Identification"},
            {"Text1", "Reader Identification"},
            {"Command8", "Upload Reader Data"},
            {"Text4", "ID 1"},
            {"Text5", "ID 2"},
            {"Command5", "Set Reader Identifiers"},
            {"Command4", "Read Reader Identifiers"},
            {"Command3", "Set Date/Time"},
            {"Command6", "Read Date/Time"},
            {"Command9", "Clear Reader Data"},
            {"Command12", "Terminal Mode"},
            {"Option3", "RS232 Logging On"},
            {"Option4", "RS232 Logging Off"},
            {"Command2", "Set RS232 Logging"},
            {"Option10", "Duplicate Read Checking On"},
            {"Option9", "Duplicate Read Checking Off"},
            {"Command10", "Set Duplicate Read Checking"},
            {"Option12", "Comma Delimited Mode On"},
            {"Option11", "Comma Delimited Mode Off"},
            {"Command11", "Set Comma Delimited Mode"},
            {"Check1", "Time Stamping On"},
            {"Check2", "Time Stamping Off"},
            {"Check3", "Log ID 1 On"},
            {"Check4", "Log ID 1 Off"},
            {"Check5", "Log ID 2 On"},
            {"Check6", "Log ID 2 Off"},
            {"Text3", "Record Length"},
            {"Command7", "Set Parameters"},
            {"Frame1", "Select Comm Port"},
            {"Frame6", "RS232 Logging"},
            {"Frame13", "Reader Storage Parameters"},
        };
        for (const auto& [control, name] : names)
            QTest::newRow(control) << QString(control) << QString(name);
    }

    void everyControlHasTheNameOfWhatItDoes()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QWidget* widget = f->window.findChild<QWidget*>(control);
        QVERIFY(widget);
        QCOMPARE(spokenName(widget), name);
    }

    void noReachableControlIsNameless()
    {
        // The terminal has to be opened first: its window is among those walked below.
        f->click("Command12");
        Term* term = f->window.findChild<TerminalLauncher*>()->term();
        QVERIFY(term);
        for (QWidget* window : {static_cast<QWidget*>(&f->window), static_cast<QWidget*>(term)}) {
            // The search goes through all levels of children. The pattern keeps names with a
            // leading capital, such as "Text1", and passes over unnamed widgets and Qt's internal
            // ones, such as "qt_scrollarea_viewport".
            for (QWidget* widget : window->findChildren<QWidget*>()) {
                // Scroll bars and viewports belong to their text box, which is named.
                if (!reachable(widget) ||
                    !widget->objectName().contains(QRegularExpression("^[A-Z]")))
                    continue;
                QVERIFY2(!spokenName(widget).trimmed().isEmpty(), qPrintable(widget->objectName()));
            }
        }
        // Looked up from the terminal, since the main window has a Text1 and a Text3 of its own
        // with other names.
        QCOMPARE(spokenName(term->findChild<QWidget*>("Text1")), QString("Terminal"));
        QCOMPARE(spokenName(term->findChild<QWidget*>("Text3")), QString("Reader"));
    }

    void waitCursorWhileAnOperationRuns_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* button : {"Command1", "Command4", "Command5", "Command6", "Command3",
                                   "Command2", "Command7", "Command9", "Command8"})
            QTest::newRow(button) << QString(button);
    }

    void waitCursorWhileAnOperationRuns()
    {
        QFETCH(QString, button);
        // The record length and the save path are filled in for every row, so one body serves all
        // the buttons.
        f->control<QLineEdit>("Text3")->setText("12");
        f->prompts.savePath = QDir::temp().filePath("zr-accessibility-upload.txt");
        // No reader answers: every operation ends with a box, shown while it still runs.
        f->reader.setSilent(true);
        // One entry per box shown: the pointer's shape, or -1 when no override was set, which no
        // real shape equals.
        QList<int> shapes;
        f->prompts.onMessage = [&shapes] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            shapes << (cursor ? cursor->shape() : -1);
        };
        // The checks below rely on the click returning only once the operation is over.
        f->click(qPrintable(button));
        // Guards constLast(), which must not be called on an empty list.
        QVERIFY(!shapes.isEmpty());
        // Only the last box is compared; earlier ones may come before the wait begins.
        QCOMPARE(shapes.constLast(), int(Qt::WaitCursor));
        // Qt stacks override cursors, so null proves that each one set was also restored.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QFile::remove(*f->prompts.savePath);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
