// Which device stands behind "Comm Port 1" and "Comm Port 2", and what the user is told when it
// will not open.
#include "link/open_failure.h"
#include "mainwindow/port_menu.h"
#include "support/context_menu.h"
#include "support/reader_texts.h"
#include "support/window_fixture.h"
#include "widgets/override_cursor.h"
#include "widgets/qt_prompts.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QTimer>
#include <functional>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace
{

QString tooltipOf(QWidget* widget)
{
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &hover);
    return widget->toolTip();
}

} // namespace

class TestPortChoice : public QObject
{
    Q_OBJECT

    static constexpr const char* nowhere = "/dev/zr-test-nowhere";

    // A window whose system mapping leads nowhere, so only the menu can reach the reader.
    struct UnmappedWindow {
        SimulatedReader reader;
        QtSerialPort comm1{[](int) { return QString::fromLatin1(nowhere); }};
        ScriptedPrompts prompts;
        MainWindow window{comm1, &prompts};

        QWidget* control(const char* name) { return window.findChild<QWidget*>(name); }
    };

private slots:
    void menuPointsPortAtATypedDevice()
    {
        UnmappedWindow w;
        w.prompts.typedText = "  " + w.reader.devicePath() + " ";
        const QList<MenuEntry> offered = chooseFromMenu(w.control("Label1"), PortMenu::otherDevice);
        QVERIFY2(offersChecked(offered, nowhere), "the device in force is offered, checked");
        QCOMPARE(offered.constLast().text, QString(PortMenu::otherDevice));
        QCOMPARE(w.prompts.questions.size(), 1);

        QCOMPARE(tooltipOf(w.control("Label1")), w.reader.devicePath());
        QCOMPARE(tooltipOf(w.control("Option1")), w.reader.devicePath());
        QCOMPARE(tooltipOf(w.control("Label2")), QString(nowhere));

        QTest::mouseClick(w.window.findChild<QAbstractButton*>("Command1"), Qt::LeftButton);
        QVERIFY(w.prompts.texts().isEmpty());
        QCOMPARE(w.reader.received(), QByteArray("V\rV\r"));
        QCOMPARE(w.window.findChild<QLineEdit*>("Text1")->text(),
                 QString::fromLatin1(ReaderTexts::identificationLine));

        // The menu now shows the typed device as the one in force.
        QVERIFY(
            offersChecked(chooseFromMenu(w.control("Option1"), QString()), w.reader.devicePath()));
    }

    void dismissingLeavesTheDeviceAlone_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::newRow("menu dismissed") << QString() << std::optional<QString>("/dev/ttyS9");
        QTest::newRow("typing cancelled")
            << QString(PortMenu::otherDevice) << std::optional<QString>();
        QTest::newRow("nothing typed")
            << QString(PortMenu::otherDevice) << std::optional<QString>("   ");
    }

    void dismissingLeavesTheDeviceAlone()
    {
        QFETCH(QString, pick);
        QFETCH(std::optional<QString>, typed);
        UnmappedWindow w;
        w.prompts.typedText = typed;
        chooseFromMenu(w.control("Option2"), pick);
        QCOMPARE(w.comm1.deviceFor(1), QString(nowhere));
        QCOMPARE(w.comm1.deviceFor(2), QString(nowhere));
    }

    void eachPortKeepsItsOwnChoiceAndLeftClicksSelectNothing()
    {
        UnmappedWindow w;
        w.prompts.typedText = "/dev/ttyS7";
        chooseFromMenu(w.control("Label2"), PortMenu::otherDevice);
        QCOMPARE(w.comm1.deviceFor(2), QString("/dev/ttyS7"));
        QCOMPARE(w.comm1.deviceFor(1), QString(nowhere));
        QTest::mouseClick(w.control("Label2"), Qt::LeftButton);
        QVERIFY(w.window.findChild<QAbstractButton*>("Option1")->isChecked());
    }

    void openFailureNamesDeviceAndReason()
    {
        WindowFixture f;
        f.click("Option2");
        f.click("Command1");
        QCOMPARE(f.prompts.texts(), QStringList{ReaderTexts::cannotOpen});
        QCOMPARE(f.prompts.boxes.constFirst().detail,
                 QString("Device: %1\rReason: No such file or directory")
                     .arg(WindowFixture::missingDevice));
    }

    void openFailureWhileThePortIsHeldSaysSo()
    {
        WindowFixture f;
        f.click("Command12"); // the terminal holds the port
        f.click("Command4");
        QCOMPARE(f.prompts.texts(), QStringList{ReaderTexts::cannotOpen});
        const QString detail = f.prompts.boxes.constFirst().detail;
        QVERIFY2(detail.startsWith("Device: " + f.reader.devicePath() + "\r"), qPrintable(detail));
        QVERIFY2(detail.contains("This program has a port open already"), qPrintable(detail));
    }

    // The box the user sees: the program's name as its title, set on the box itself (the
    // application has no display name), the detail under the text with CR shown as a line
    // break, and the ordinary pointer over the operation's wait cursor.
    void productionBoxShowsTitleTextAndDetail()
    {
        WindowFixture f;
        QtPrompts prompts(&f.window);
        QStringList seen;
        QTimer::singleShot(0, &f.window, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen << box->windowTitle() << box->text() << box->informativeText()
                 << QString::number(QGuiApplication::overrideCursor()->shape());
            box->accept();
        });
        const OverrideCursor busy(Qt::WaitCursor);
        prompts.message(ReaderTexts::cannotOpen, Prompts::Buttons::Ok, Prompts::Icon::None,
                        "Device: /dev/ttyS0\rReason: Permission denied");
        QCOMPARE(seen, (QStringList{"ZR Utility", ReaderTexts::cannotOpen,
                                    "Device: /dev/ttyS0\nReason: Permission denied",
                                    QString::number(Qt::ArrowCursor)}));
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }

    void refusedAccessNamesTheOwningGroup()
    {
        QTemporaryFile device;
        QVERIFY(device.open());
        const QString group = QFileInfo(device.fileName()).group();
        QVERIFY(!group.isEmpty());
        QCOMPARE(openFailureDetail(device.fileName(), "Permission denied", true),
                 QString("Device: %1\rReason: Permission denied\r"
                         "The device belongs to the group \"%2\": your user must be a member of "
                         "that group (log out and in again after joining it).")
                     .arg(device.fileName(), group));
        QCOMPARE(openFailureDetail(device.fileName(), "Permission denied", false),
                 QString("Device: %1\rReason: Permission denied").arg(device.fileName()));
    }
};

QTEST_MAIN(TestPortChoice)
#include "tst_port_choice.moc"
