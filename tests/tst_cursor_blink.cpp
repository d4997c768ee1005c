// The typing box's cursor blinks as the desktop says: its X settings read as they are sent, and
// the blinking that follows them (rate, off, and the timeout after which the cursor rests).
#include "terminal/cursor_blink.h"
#include "widgets/desktop_blink.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QtEndian>

namespace
{

// An _XSETTINGS_SETTINGS property as a settings manager writes it, in either byte order.
class XSettingsWriter
{
public:
    // The header takes 12 bytes: the byte order, three unused bytes, the serial and the count at
    // offset 8. The first setting therefore starts at byte 12.
    explicit XSettingsWriter(bool bigEndian) : big_(bigEndian)
    {
        data_ += char(big_ ? 1 : 0);
        data_ += QByteArray(3, '\0');
        card32(7); // serial
        card32(0); // count, filled in by finished()
    }
    XSettingsWriter& integer(const QByteArray& name, qint32 value)
    {
        header(0, name);
        // The cast keeps the bits of a negative value: -5 is written as 0xFFFFFFFB.
        card32(quint32(value));
        return *this;
    }
    XSettingsWriter& string(const QByteArray& name, const QByteArray& value)
    {
        header(1, name);
        // The length leaves out the padding: "Adwaita" is written as 7, then takes 8 bytes.
        card32(quint32(value.size()));
        data_ += value + QByteArray(padding(value.size()), '\0');
        return *this;
    }
    XSettingsWriter& colour(const QByteArray& name)
    {
        header(2, name);
        // A colour is four 16-bit channels, so its 8 bytes need no padding.
        data_ += QByteArray(8, '\x7f');
        return *this;
    }
    // The count is known only once all settings are added. It is written into a copy, so the
    // writer itself stays as it was.
    QByteArray finished() const
    {
        QByteArray data = data_;
        uchar* count = reinterpret_cast<uchar*>(data.data() + 8);
        big_ ? qToBigEndian<quint32>(count_, count) : qToLittleEndian<quint32>(count_, count);
        return data;
    }

private:
    // Bytes needed to reach a multiple of 4: 7 gives 1, and 8 gives 0 because the outer remainder
    // turns 4 into 0.
    static int padding(qsizetype length) { return int((4 - length % 4) % 4); }
    void card32(quint32 value)
    {
        uchar bytes[4];
        big_ ? qToBigEndian(value, bytes) : qToLittleEndian(value, bytes);
        data_ += QByteArray(reinterpret_cast<const char*>(bytes), 4);
    }
    // Starts a setting and counts it, so each setting must call this exactly once, before its
    // value. Type, unused byte and 16-bit length make 4 bytes, which keeps the name aligned.
    void header(char type, const QByteArray& name)
    {
        ++count_;
        data_ += type;
        data_ += '\0';
        uchar length[2];
        big_ ? qToBigEndian<quint16>(quint16(name.size()), length)
             : qToLittleEndian<quint16>(quint16(name.size()), length);
        data_ += QByteArray(reinterpret_cast<const char*>(length), 2);
        data_ += name + QByteArray(padding(name.size()), '\0');
        card32(3); // last change serial
    }

    bool big_;
    QByteArray data_;
    quint32 count_ = 0;
};

using Settings = QHash<QByteArray, QVariant>;

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The base class lets the event through, so the widget still paints while it is counted.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The cursor's flash time belongs to the whole application, so it is saved once and put back after
// every test, or one test's rate would reach the next.
class TestCursorBlink : public QObject
{
    Q_OBJECT

    int qtFlashTime = 0;

    // Paints of the box's text area over a stretch of time.
    static int paintsDuring(QPlainTextEdit& box, int ms)
    {
        // The text area paints on the viewport, so a filter on the box itself would miss it. The
        // filter goes when the counter leaves scope.
        PaintCounter counter(box.viewport());
        // Waiting runs the event loop; without it neither the blink timer nor the paints would
        // come.
        QTest::qWait(ms);
        return counter.paints;
    }

private slots:
    void initTestCase() { qtFlashTime = QApplication::cursorFlashTime(); }
    void cleanup() { QApplication::setCursorFlashTime(qtFlashTime); }

    void xsettingsAreRead_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<Settings>("settings");
        for (const bool big : {false, true}) {
            const char* order = big ? "most significant byte first" : "least significant first";
            // The colour is missing from the expected settings but stands before two integers: the
            // reader must step over exactly its 8 bytes to find them.
            QTest::addRow("integers, a string and a colour, %s", order)
                << XSettingsWriter(big)
                       .integer("Net/CursorBlink", 1)
                       .string("Net/ThemeName", "Adwaita")
                       .colour("Gtk/Color")
                       .integer("Net/CursorBlinkTime", 1200)
                       .integer("Gtk/CursorBlinkTimeout", -5)
                       .finished()
                << Settings{{"Net/CursorBlink", 1},
                            {"Net/ThemeName", QByteArray("Adwaita")},
                            {"Net/CursorBlinkTime", 1200},
                            {"Gtk/CursorBlinkTimeout", -5}};
        }
        const QByteArray whole =
            XSettingsWriter(false).integer("Net/CursorBlinkTime", 900).finished();
        QTest::newRow("none") << XSettingsWriter(false).finished() << Settings{};
        QTest::newRow("nothing at all") << QByteArray() << Settings{};
        // Half of the last 4-byte value is gone, and the setting is dropped rather than read in
        // part.
        QTest::newRow("cut short") << whole.chopped(2) << Settings{};
        // Byte 12 is the first setting's type. The length of an unknown type cannot be known, so
        // nothing can be read from there on.
        QTest::newRow("a type it does not know")
            << QByteArray(whole).replace(12, 1, "\x05") << Settings{};
    }
    void xsettingsAreRead()
    {
        QFETCH(QByteArray, property);
        QFETCH(Settings, settings);
        QCOMPARE(DesktopBlink::parseXSettings(property), settings);
    }

    void blinkingFollowsTheSettings_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<int>("flashMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("none: Qt's own") << Settings{} << 1000 << 0;
        // The blink time is already in milliseconds, but the timeout comes in seconds: 10 becomes
        // 10000.
        QTest::newRow("GNOME's defaults") << Settings{{"Net/CursorBlink", 1},
                                                      {"Net/CursorBlinkTime", 1200},
                                                      {"Gtk/CursorBlinkTimeout", 10}}
                                          << 1200 << 10000;
        // The switch wins over the rate: 1200 is given, yet the flash time is 0.
        QTest::newRow("blinking off")
            << Settings{{"Net/CursorBlink", 0}, {"Net/CursorBlinkTime", 1200}} << 0 << 0;
        QTest::newRow("no timeout, no time: kept")
            << Settings{{"Gtk/CursorBlinkTimeout", 0}, {"Net/CursorBlinkTime", 0}} << 1000 << 0;
        QTest::newRow("a string where a number belongs")
            << Settings{{"Net/CursorBlinkTime", QByteArray("fast")}} << 1000 << 0;
        // 2147483647 seconds would overflow an int of milliseconds, so the timeout stops at the
        // last whole second that fits, 2147483.
        QTest::newRow("a timeout longer than milliseconds count")
            << Settings{{"Gtk/CursorBlinkTimeout", 2147483647}} << 1000 << 2147483000;
    }
    void blinkingFollowsTheSettings()
    {
        QFETCH(Settings, settings);
        QFETCH(int, flashMs);
        QFETCH(int, timeoutMs);
        QCOMPARE(DesktopBlink::fromXSettings(settings, DesktopBlink{1000, 0}),
                 (DesktopBlink{flashMs, timeoutMs}));
    }

    // Blinking at the desktop's rate while the user types; resting, cursor shown, once they
    // have typed nothing for the desktop's timeout; blinking again at the next key.
    void theCursorRestsAfterTheTimeout()
    {
        QWidget window;
        auto* box = new QPlainTextEdit(&window);
        auto* other = new QLineEdit(&window);
        other->move(0, 200);
        window.show();
        // A text box blinks its cursor only with the keyboard focus, which needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        // The window owns the object, which sets the rate as it is made. At 100 ms a cycle, 300 ms
        // holds three cycles, so two paints leave room for a slow machine.
        new CursorBlink(*box, DesktopBlink{100, 600}, &window);
        QCOMPARE(QApplication::cursorFlashTime(), 100);
        QVERIFY(paintsDuring(*box, 300) >= 2);

        QTRY_COMPARE_WITH_TIMEOUT(QApplication::cursorFlashTime(), 0, 2000);
        QCOMPARE(paintsDuring(*box, 300), 0);

        // The key is delivered within this call, so the rate must be back before the event loop
        // runs again.
        QTest::keyClick(box, Qt::Key_A);
        QCOMPARE(QApplication::cursorFlashTime(), 100);
        QVERIFY(paintsDuring(*box, 300) >= 2);

        // Elsewhere the cursor blinks as the desktop says, with no timeout of ours.
        other->setFocus();
        // Longer than the 600 ms timeout, so a timer left running for the box would have stopped
        // the blinking by now.
        QTest::qWait(800);
        QCOMPARE(QApplication::cursorFlashTime(), 100);

        // Gone while the cursor rests, it leaves the other windows blinking.
        box->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::cursorFlashTime(), 0, 2000);
        // Deleting it also takes it from its parent, so the window does not delete it again.
        delete window.findChild<CursorBlink*>();
        QCOMPARE(QApplication::cursorFlashTime(), 100);
    }

    void noBlinkingWhereTheDesktopTurnsItOff()
    {
        QPlainTextEdit box;
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        box.setFocus();
        new CursorBlink(box, DesktopBlink{0, 0}, &box);
        // Lets the paints from showing and focusing the box pass, so they are not counted as
        // blinks.
        QTest::qWait(50);
        QCOMPARE(paintsDuring(box, 300), 0);
        // A key wakes a resting cursor, but must not start one that the desktop has turned off.
        QTest::keyClick(&box, Qt::Key_A);
        QCOMPARE(QApplication::cursorFlashTime(), 0);
    }
};

QTEST_MAIN(TestCursorBlink)
#include "tst_cursor_blink.moc"
