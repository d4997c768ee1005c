// Which device stands behind "Comm Port 1" and "Comm Port 2", and what the user is told when it
// will not open.
#include "link/lock_judge.h"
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
#include <QSysInfo>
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
        QtSerialPort probePort;
        MainWindow window{comm1, probePort, &prompts};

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
        QtPrompts boxes(&f.window);
        Prompts& prompts = boxes;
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

    // Enter presses the default button: the first, or the second where a question asks for it
    // (replacing a file: Enter keeps it).
    void productionBoxDefaultButton_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("pressed");
        using P = Prompts;
        QTest::newRow("OK") << int(P::Buttons::Ok) << int(P::Default::First) << int(P::Answer::Ok);
        QTest::newRow("Yes first")
            << int(P::Buttons::YesNo) << int(P::Default::First) << int(P::Answer::Yes);
        QTest::newRow("No asked for")
            << int(P::Buttons::YesNo) << int(P::Default::Second) << int(P::Answer::No);
        QTest::newRow("OK first") << int(P::Buttons::OkCancel) << int(P::Default::First)
                                  << int(P::Answer::Ok);
        QTest::newRow("Cancel asked for")
            << int(P::Buttons::OkCancel) << int(P::Default::Second) << int(P::Answer::Cancel);
    }
    void productionBoxDefaultButton()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, pressed);
        WindowFixture f;
        QtPrompts boxes(&f.window);
        Prompts& prompts = boxes;
        QTimer::singleShot(0, &f.window, [] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(
            int(prompts.message("question", Prompts::Buttons(buttons), Prompts::Icon::Exclamation,
                                QString(), Prompts::Default(defaultButton))),
            pressed);
    }

    // What a lock file tells of its holder: Qt's (id, program, host, machine, boot) and the
    // classic programs' (the id alone, padded, named from the system's process list), and only
    // while it runs: Qt's names a program, and an id that now runs another, or one written
    // before this machine last booted, is a holder gone.
    void lockFileNamesALiveHolder_data()
    {
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
        QTest::addColumn<QByteArray>("lockFile");
        QTest::addColumn<QString>("holder");
        QTest::newRow("Qt's") << pid + "\ntst_port_choice\nbench-host\n"
                              << QString("tst_port_choice, process " + pid);
        QTest::newRow("Qt's, its id now another program's") << pid + "\nzr-reader\nbench-host\n"
                                                            << QString();
        QTest::newRow("the id alone") << QByteArray("      ") + pid + "\n"
                                      << QString("tst_port_choice, process " + pid);
        QTest::newRow("holder gone") << QByteArray("2147483646\nzr-reader\n") << QString();
        QTest::newRow("not a lock file") << QByteArray("\x01\x02\x03\x04") << QString();
        // A file cut short while it was written names nobody, or its process by the system's
        // name: never a number or a name that is only part of one.
        QTest::newRow("the id without its line end") << pid << QString();
        QTest::newRow("the name cut short")
            << pid + "\nzr-rea" << QString("tst_port_choice, process " + pid);
        QTest::newRow("a name past the bytes read")
            << pid + "\n" + QByteArray(LockFile::readLimit, 'x') + "\n"
            << QString("tst_port_choice, process " + pid);
        QTest::newRow("no process: -1") << QByteArray("-1\n") << QString();
        QTest::newRow("no process: 0") << QByteArray("         0\n") << QString();
        QTest::newRow("more digits than any id") << "0000000000" + pid + "\n" << QString();
        QTest::newRow("the id past the bytes read")
            << QByteArray(LockFile::readLimit, ' ') + pid + "\n"
            << QString();
        // Qt's file left in a lock folder that outlives a reboot: Qt takes one of this machine
        // written in another boot for stale, whatever its process id runs now.
        const QByteArray thisMachine = pid + "\ntst_port_choice\n" +
                                       QSysInfo::machineHostName().toUtf8() + '\n' +
                                       QSysInfo::machineUniqueId() + '\n';
        QTest::newRow("Qt's, written before this boot")
            << thisMachine + "00000000-0000-4000-8000-000000000000\n"
            << QString();
        QTest::newRow("Qt's, written in this boot") << thisMachine + QSysInfo::bootUniqueId() + '\n'
                                                    << QString("tst_port_choice, process " + pid);
        QTest::newRow("Qt's, another machine's in another boot")
            << pid + "\ntst_port_choice\nelsewhere\n" + QByteArray(32, 'f') +
                   "\n00000000-0000-4000-8000-000000000000\n"
            << QString("tst_port_choice, process " + pid);
        QTest::newRow("Qt's boot id cut short")
            << thisMachine + "00000000-0000-4000" << QString("tst_port_choice, process " + pid);
    }
    void lockFileNamesALiveHolder()
    {
        QFETCH(QByteArray, lockFile);
        QFETCH(QString, holder);
        QCOMPARE(LockJudge::holderNamedIn(lockFile).value_or(QString()), holder);
    }

    // A device in use says so, naming the holder where its lock file does; the group advice is
    // only for a user whom the access rights refused and who is not in the group yet.
    void openFailureDetailSaysWhy_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("lockFile");
        QTest::addColumn<bool>("notALockFile");
        QTest::addColumn<bool>("inGroup");
        QTest::addColumn<QString>("detail");
        const QString device = "Device: /dev/ttyUSB0\r";
        const QString advice = "\rThe device belongs to the group \"dialout\": your user must be "
                               "a member of that group (log out and in again after joining it).";
        const int busy = int(OpenFailure::Cause::Busy), denied = int(OpenFailure::Cause::Denied);
        const QString lock = "/run/lock/LCK..ttyUSB0";
        QTest::newRow("denied, not in the group")
            << denied << ""
            << "" << false << false << device + "Reason: Permission denied" + advice;
        QTest::newRow("denied, in the group already")
            << denied << ""
            << "" << false << true << device + "Reason: Permission denied";
        QTest::newRow("in use, the lock file names the holder")
            << busy << "zr-reader, process 4242" << lock << false << true
            << device + "Reason: The device is in use by another program (zr-reader, process "
                        "4242).";
        QTest::newRow("in use, no lock file")
            << busy << ""
            << "" << false << false << device + "Reason: The device is in use by another program.";
        QTest::newRow("in use, the holder unnamed: the lock file")
            << busy << "" << lock << false << false
            << device + "Reason: The device is locked by /run/lock/LCK..ttyUSB0: remove it if "
                        "no program uses the device.";
        QTest::newRow("no lock file at the lock path")
            << busy << "" << lock << true << false
            << device + "Reason: The device is locked by /run/lock/LCK..ttyUSB0, which is not a "
                        "lock file: remove it if no program uses the device.";
        QTest::newRow("missing") << int(OpenFailure::Cause::Other) << ""
                                 << "" << false << false << device + "Reason: Permission denied";
    }
    void openFailureDetailSaysWhy()
    {
        QFETCH(int, cause);
        QFETCH(QString, holder);
        QFETCH(QString, lockFile);
        QFETCH(bool, notALockFile);
        QFETCH(bool, inGroup);
        QFETCH(QString, detail);
        OpenFailure failure;
        failure.device = "/dev/ttyUSB0";
        failure.reason = "Permission denied";
        failure.cause = OpenFailure::Cause(cause);
        failure.holder = holder;
        failure.lockFile = lockFile;
        failure.notALockFile = notALockFile;
        failure.group = "dialout";
        failure.inGroup = inGroup;
        QCOMPARE(openFailureDetail(failure), detail);
    }
};

QTEST_MAIN(TestPortChoice)
#include "tst_port_choice.moc"
