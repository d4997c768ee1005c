// Which port holds which reader: zr-reader's "ports" and "ports --probe", the probe of one
// port, and "Find Reader" in the window's port menus, against a stand-in for the system's
// port list (readers on pseudo-terminals, and a folder standing in for /dev/serial/by-id/).
#include "cli/arguments.h"
#include "cli/reader_command.h"
#include "operations/reader_probe.h"
#include "support/context_menu.h"
#include "support/operation_checks.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <map>

using Reply = SimulatedReader::Reply;
using Kind = ReaderProbe::Answer::Kind;
Q_DECLARE_METATYPE(Kind)

namespace
{

// How a lock file names this test while it holds a port, as it names any program.
QString thisProgram()
{
    return QStringLiteral("%1, process %2")
        .arg(QCoreApplication::applicationName())
        .arg(QCoreApplication::applicationPid());
}

// The system as a test lists it: a reader and a second one, a port where nothing answers, one
// held by another program, and stable names for two of them.
struct StandInPorts {
    SimulatedReader reader, second, silent, busy;
    // Holds `busy` open as another program would.
    QtSerialPort holder{[this](int) { return busy.devicePath(); }};
    QTemporaryDir byId;
    QStringList listed{"reader", "silent", "busy"};

    StandInPorts()
    {
        second.setIdentification("ZR READER V2.1");
        second.setIdentifiers("DOCK1GATE2");
        silent.setSilent(true);
        QFile::link(reader.devicePath(), byId.filePath("usb-ZR_Adapter_A1-if00-port0"));
        QFile::link(busy.devicePath(), byId.filePath("usb-Other_Adapter_C3-if00-port0"));
        holder.setPortOpen(true);
    }

    SimulatedReader& named(const QString& name)
    {
        const std::map<QString, SimulatedReader*> readers{
            {"reader", &reader}, {"second", &second}, {"silent", &silent}, {"busy", &busy}};
        return *readers.at(name);
    }
    QString device(const QString& name)
    {
        return name == QLatin1String("missing") ? QStringLiteral("/dev/zr-test-no-such-device")
                                                : named(name).devicePath();
    }
    QString stable(const QString& name)
    {
        if (name == QLatin1String("reader"))
            return byId.filePath("usb-ZR_Adapter_A1-if00-port0");
        return name == QLatin1String("busy") ? byId.filePath("usb-Other_Adapter_C3-if00-port0")
                                             : QString();
    }
    SystemPort systemPort(const QString& name)
    {
        SystemPort port{device(name), QFileInfo(device(name)).fileName(), {}, {}, {}};
        if (name == QLatin1String("reader") || name == QLatin1String("second"))
            port = {port.device, port.name, "ZR USB adapter", "ZR",
                    name == QLatin1String("reader") ? "A1" : "B2"};
        else if (name == QLatin1String("busy"))
            port = {port.device, port.name, "Serial adapter", "Other", "C3"};
        return port;
    }
    PortSource source()
    {
        return {[this] {
                    QList<SystemPort> ports;
                    for (const QString& name : std::as_const(listed))
                        ports << systemPort(name);
                    return ports;
                },
                byId.path()};
    }
    // Names in braces ({reader}, {stable reader}) replaced by the paths they stand for.
    QString expand(QString text)
    {
        for (const char* name : {"reader", "second", "silent", "busy", "missing"}) {
            text.replace(QStringLiteral("{stable %1}").arg(name), stable(name));
            text.replace(QStringLiteral("{%1}").arg(name), device(name));
        }
        return text;
    }
    QByteArray wire(const QString& name, int count) { return settledWire(named(name), count); }
};

// zr-reader in this process, with ports 1 and 2 standing for the reader and the silent port.
struct PortsCommand {
    explicit PortsCommand(StandInPorts& standIn) : ports(standIn) {}

    StandInPorts& ports;
    QtSerialPort comm1{[this](int port) {
        return ports.device(port == 1 ? QStringLiteral("reader") : QStringLiteral("silent"));
    }};
    QBuffer out, errors;
    int status = -1;

    void run(const QStringList& arguments)
    {
        out.open(QIODevice::WriteOnly);
        errors.open(QIODevice::WriteOnly);
        const ParsedArguments parsed = parseArguments(arguments);
        QVERIFY(parsed.request);
        ReaderCommand command(comm1, out, errors);
        command.setPortSource(ports.source());
        status = command.run(*parsed.request);
        out.close();
        errors.close();
    }
};

// The real main window on the stand-in ports, ports 1 and 2 standing for the named ones ("" for
// a device that does not exist).
struct FinderWindow {
    static constexpr const char* nowhere = "/dev/zr-test-nowhere";

    FinderWindow(StandInPorts& standIn, QStringList mappedTo)
        : ports(standIn), mapped(std::move(mappedTo))
    {
    }

    StandInPorts& ports;
    QStringList mapped;
    QtSerialPort comm1{[this](int port) {
        const QString name = mapped.value(port - 1);
        return name.isEmpty() ? QString::fromLatin1(nowhere) : ports.device(name);
    }};
    ScriptedPrompts prompts;
    QtSerialPort probePort;
    MainWindow window{comm1, probePort, &prompts, ports.source()};

    QWidget* control(const QString& name) { return window.findChild<QWidget*>(name); }
    bool selected(const char* option)
    {
        return window.findChild<QRadioButton*>(option)->isChecked();
    }
    QString deviceName(int port)
    {
        for (const char* name : {"reader", "second", "silent", "busy"}) {
            if (comm1.deviceFor(port) == ports.device(name))
                return name;
        }
        return comm1.deviceFor(port) == nowhere ? QString() : comm1.deviceFor(port);
    }
};

} // namespace

class TestFindReader : public QObject
{
    Q_OBJECT

private slots:
    // Every port, one a line, with the number that stands for it and its stable name; nothing
    // is sent anywhere.
    void portsListsWithoutSending()
    {
        StandInPorts ports;
        QVERIFY(ports.holder.portOpen());
        ports.listed = QStringList{"reader", "silent", "busy", "second"};
        PortsCommand command(ports);
        command.run({"ports"});
        QCOMPARE(command.status, ExitStatus::done);
        QCOMPARE(QString::fromLocal8Bit(command.out.data()),
                 ports.expand("1\t{reader}\t{stable reader}\tZR USB adapter\tZR\tA1\n"
                              "2\t{silent}\t-\t-\t-\t-\n"
                              "-\t{busy}\t{stable busy}\tSerial adapter\tOther\tC3\n"
                              "-\t{second}\t-\tZR USB adapter\tZR\tB2\n"));
        QCOMPARE(command.errors.data(), QByteArray());
        for (const QString& name : std::as_const(ports.listed))
            QCOMPARE(ports.wire(name, 0), QByteArray());
    }

    // With --probe each line adds what its port answered; the reader check and "w" go to
    // every port that opens, nothing to the one another program holds.
    void portsProbeAddsTheAnswers()
    {
        StandInPorts ports;
        ports.listed = QStringList{"reader", "silent", "busy", "second"};
        PortsCommand command(ports);
        command.run({"ports", "--probe"});
        QCOMPARE(command.status, ExitStatus::done);
        const QStringList lines = QString::fromLocal8Bit(command.out.data()).split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], ports.expand("1\t{reader}\t{stable reader}\tZR USB adapter\tZR\tA1\t"
                                        "ZR READER V3.0\tID001\tID002"));
        QCOMPARE(lines[1], ports.expand("2\t{silent}\t-\t-\t-\t-\tno reader"));
        // The lock file names the holder: this test, as it would another zr-reader.
        QCOMPARE(lines[2], ports.expand("-\t{busy}\t{stable busy}\tSerial adapter\tOther\tC3\t"
                                        "busy: ") +
                               thisProgram());
        QCOMPARE(lines[3], ports.expand("-\t{second}\t-\tZR USB adapter\tZR\tB2\t"
                                        "ZR READER V2.1\tDOCK1\tGATE2"));
        QCOMPARE(lines[4], QString());
        QCOMPARE(command.errors.data(), QByteArray());
        QCOMPARE(ports.wire("reader", 4), QByteArray("V\rw\r"));
        QCOMPARE(ports.wire("second", 4), QByteArray("V\rw\r"));
        QCOMPARE(ports.wire("silent", 2), QByteArray("V\r"));
        QCOMPARE(ports.wire("busy", 0), QByteArray());
    }

    // No reader on any port: status 1, and standard error says which ports were asked.
    void portsProbeWithoutAReader_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("errors");
        QTest::newRow("a silent port")
            << QStringList{"silent"} << "No reader answered\nPorts tried: {silent}\n";
        QTest::newRow("a silent port and a busy one")
            << QStringList{"busy", "silent"}
            << "No reader answered\nPorts tried: {silent}\nIn use by another program: {busy}\n";
        QTest::newRow("only a busy port")
            << QStringList{"busy"}
            << "No reader answered\nPorts tried: none\nIn use by another program: {busy}\n";
        QTest::newRow("a port that is not there")
            << QStringList{"missing", "silent"}
            << "No reader answered\nPorts tried: {silent}\nPorts that would not open: {missing}\n";
        QTest::newRow("no ports") << QStringList{}
                                  << "No reader answered\nThe system lists no serial ports\n";
    }
    void portsProbeWithoutAReader()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, errors);
        StandInPorts ports;
        ports.listed = listed;
        PortsCommand command(ports);
        command.run({"ports", "--probe"});
        QCOMPARE(command.status, ExitStatus::readerFailed);
        QCOMPARE(QString::fromLocal8Bit(command.errors.data()), ports.expand(errors));
        QCOMPARE(command.out.data().count('\n'), listed.size());
    }

    // A list that does not reach standard output (a full disk, a closed pipe) is a failure.
    void portsThatCannotBeWrittenFail()
    {
        StandInPorts ports;
        QtSerialPort comm1;
        QFile full(QStringLiteral("/dev/full"));
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QBuffer errors;
        errors.open(QIODevice::WriteOnly);
        ReaderCommand command(comm1, full, errors);
        command.setPortSource(ports.source());
        QCOMPARE(command.run(*parseArguments({"ports"}).request), ExitStatus::fileFailed);
        QVERIFY2(errors.data().startsWith("Cannot write the result to standard output\n"),
                 errors.data().constData());
    }

    // The probe of one port: the window's bytes, what it makes of the answers, and one reply
    // interval (100 ms) for a port where nothing answers.
    void probeOfOnePort_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("wAnswer"); // null: the reader's own
        QTest::addColumn<bool>("linePace");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("identification");
        QTest::addColumn<QString>("ids");
        const QByteArray own;
        QTest::newRow("a reader") << "reader" << own << false << Kind::Reader
                                  << QByteArray("V\rw\r") << "ZR READER V3.0"
                                  << "ID001ID002";
        QTest::newRow("a reader at the line's pace, CR LF, thinking")
            << "reader" << own << true << Kind::Reader << QByteArray("V\rw\r") << "ZR READER V3.0"
            << "ID001ID002";
        QTest::newRow("nothing answers")
            << "silent" << own << false << Kind::NoReader << QByteArray("V\r") << ""
            << "";
        QTest::newRow("held by another program")
            << "busy" << own << false << Kind::Busy << QByteArray() << ""
            << "";
        QTest::newRow("\"V\" answered, \"w\" not")
            << "reader" << QByteArray("") << false << Kind::NoIdentifiers << QByteArray("V\rw\r")
            << "ZR READER V3.0"
            << "";
    }
    void probeOfOnePort()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, wAnswer);
        QFETCH(bool, linePace);
        QFETCH(Kind, kind);
        QFETCH(QByteArray, wire);
        QFETCH(QString, identification);
        QFETCH(QString, ids);
        StandInPorts ports;
        SimulatedReader& reader = ports.named(name);
        if (!wAnswer.isNull())
            reader.setReply("w", Reply{wAnswer});
        reader.setLinePace(linePace);
        reader.setThinkTime(linePace ? 10 : 0);
        reader.setCrLfLineEnds(linePace);

        QtSerialPort probePort;
        ReaderProbe::Prober prober(probePort);
        QElapsedTimer took;
        took.start();
        const ReaderProbe::Answer answer = prober.probe(reader.devicePath());
        const qint64 ms = took.elapsed();
        // From "V" on: the wait alone, without the open's look through every process, which a
        // loaded machine stretches.
        const auto sinceCheckSent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - reader.lastReceivedAt());
        QCOMPARE(answer.kind, kind);
        QCOMPARE(answer.identification, identification);
        QCOMPARE(answer.id1 + answer.id2, ids);
        QCOMPARE(answer.holder, kind == Kind::Busy ? thisProgram() : QString());
        QCOMPARE(settledWire(reader, wire.size()), wire);
        QVERIFY(!probePort.portOpen());
        // Silence costs the reader check's one interval, not the 250 ms of "w" or a second try.
        if (kind == Kind::NoReader)
            QVERIFY2(ms >= 100 && sinceCheckSent.count() < 200,
                     qPrintable(QStringLiteral("%1 ms, %2 ms after \"V\"")
                                    .arg(ms)
                                    .arg(sinceCheckSent.count())));
    }

    // "Find Reader" makes the first port where a reader answered the one in force: port 1 or 2
    // when it stands for that device, else the menu's port pointed at it.
    void findReaderChoosesTheFirstAnswer_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("mapped"); // what ports 1 and 2 stand for first
        QTest::addColumn<QString>("menuOf");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("devices"); // what ports 1 and 2 stand for after
        QTest::addColumn<QString>("box");
        const QString found = "Reader found on {reader} ({stable reader})\r"
                              "It answered: ZR READER V3.0\rID 1: ID001, ID 2: ID002\r";
        QTest::newRow("on the device of port 2")
            << QStringList{"silent", "reader"} << QStringList{"silent", "reader"} << "Label1"
            << "Option2" << QStringList{"silent", "reader"} << found + "Comm Port 2 now uses it.";
        QTest::newRow("on another device, from port 1's menu")
            << QStringList{"silent", "busy", "reader"} << QStringList{"", ""} << "Option1"
            << "Option1" << QStringList{"reader", ""} << found + "Comm Port 1 now uses it.";
        QTest::newRow("on another device, from port 2's menu")
            << QStringList{"silent", "busy", "reader"} << QStringList{"", ""} << "Label2"
            << "Option2" << QStringList{"", "reader"} << found + "Comm Port 2 now uses it.";
        QTest::newRow("two readers: the first is chosen")
            << QStringList{"second", "silent", "reader"} << QStringList{"silent", ""} << "Label1"
            << "Option1" << QStringList{"second", ""}
            << "Readers answered on 2 ports:\r"
               "{second}: ZR READER V2.1, ID 1: DOCK1, ID 2: GATE2\r"
               "{reader} ({stable reader}): ZR READER V3.0, ID 1: ID001, ID 2: ID002\r"
               "Comm Port 1 now uses the first, {second}.";
    }
    void findReaderChoosesTheFirstAnswer()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, mapped);
        QFETCH(QString, menuOf);
        QFETCH(QString, selected);
        QFETCH(QStringList, devices);
        QFETCH(QString, box);
        StandInPorts ports;
        ports.listed = listed;
        FinderWindow w(ports, mapped);
        const QList<MenuEntry> offered = chooseFromMenu(w.control(menuOf), PortMenu::findReader);
        QVERIFY(entryOf(offered, PortMenu::findReader));
        QCOMPARE(w.prompts.texts(), QStringList{ports.expand(box)});
        QVERIFY(w.selected(qPrintable(selected)));
        QCOMPARE((QStringList{w.deviceName(1), w.deviceName(2)}), devices);
        for (const QString& name : listed)
            QCOMPARE(ports.wire(name, name == "busy"     ? 0
                                      : name == "silent" ? 2
                                                         : 4),
                     name == "busy"     ? QByteArray()
                     : name == "silent" ? QByteArray("V\r")
                                        : QByteArray("V\rw\r"));
    }

    // A port kept by a lock file whose holder has no name: the summary names the file and the
    // way out, as the refusal of the port does.
    void noReaderTextNamesTheLockFileInTheWay()
    {
        const auto busy = [](const QString& device, const QString& holder, const QString& lock) {
            ReaderProbe::Probed one{{0, {device, {}, {}, {}, {}}, {}}, {}};
            one.answer.kind = ReaderProbe::Answer::Kind::Busy;
            one.answer.holder = holder;
            one.answer.lockFile = lock;
            one.answer.reason = "The device is locked by " + lock +
                                ", which is not a lock file: remove it if no program uses the "
                                "device.";
            return one;
        };
        const QList<ReaderProbe::Probed> probed{
            busy("/dev/ttyUSB0", "picocom, process 4242", "/run/lock/LCK..ttyUSB0"),
            busy("/dev/ttyUSB1", "", "/run/lock/LCK..ttyUSB1")};
        QCOMPARE(ReaderProbe::noReaderText(probed),
                 "No reader answered\rPorts tried: none\r"
                 "In use by another program: /dev/ttyUSB0, /dev/ttyUSB1\r"
                 "/dev/ttyUSB1: The device is locked by /run/lock/LCK..ttyUSB1, which is not a "
                 "lock file: remove it if no program uses the device.");
    }

    void findReaderWithoutAnAnswerChangesNothing()
    {
        StandInPorts ports;
        ports.listed = QStringList{"silent", "busy"};
        FinderWindow w(ports, {"silent", ""});
        w.window.findChild<QRadioButton*>("Option2")->setChecked(true);
        chooseFromMenu(w.control("Label1"), PortMenu::findReader);
        QCOMPARE(w.prompts.texts(),
                 QStringList{ports.expand("No reader answered\rPorts tried: {silent}\r"
                                          "In use by another program: {busy}")});
        QVERIFY(w.selected("Option2"));
        QCOMPARE((QStringList{w.deviceName(1), w.deviceName(2)}), (QStringList{"silent", ""}));
    }

    // While the ports are asked the wait cursor is on, the window runs, and a second search
    // cannot start; afterwards the cursor is back and the window works on the port found.
    void findReaderWaitsWithTheWindowRunning()
    {
        StandInPorts ports;
        ports.listed = QStringList{"silent", "reader"};
        FinderWindow w(ports, {"", ""});
        std::optional<Qt::CursorShape> cursorDuring;
        QList<MenuEntry> menuDuring;
        // Looks once the silent port has been asked, while its answer is awaited.
        QTimer during;
        during.setInterval(5);
        QObject::connect(&during, &QTimer::timeout, &w.window, [&] {
            if (ports.silent.received().isEmpty())
                return;
            during.stop();
            if (const QCursor* cursor = QGuiApplication::overrideCursor())
                cursorDuring = cursor->shape();
            menuDuring = chooseFromMenu(w.control("Label2"), QString());
        });
        during.start();
        chooseFromMenu(w.control("Label1"), PortMenu::findReader);
        QCOMPARE(cursorDuring, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        const MenuEntry* again = entryOf(menuDuring, PortMenu::findReader);
        QVERIFY(again && !again->enabled);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(w.prompts.texts().size(), 1);

        // The next menu offers the search again, and the port found is the one in use.
        QVERIFY(
            entryOf(chooseFromMenu(w.control("Label2"), QString()), PortMenu::findReader)->enabled);
        ports.reader.clearReceived();
        QTest::mouseClick(w.window.findChild<QAbstractButton*>("Command1"), Qt::LeftButton);
        QCOMPARE(w.window.findChild<QLineEdit*>("Text1")->text(), QString("ZR READER V3.0"));
        QCOMPARE(ports.wire("reader", 4), QByteArray("V\rV\r"));
    }
};

QTEST_MAIN(TestFindReader)
#include "tst_find_reader.moc"
