// The desktop's settings (the _XSETTINGS_SETTINGS property that the desktop's settings program
// writes), read for the cursor's blink. The first byte chooses: odd, the rest builds settings
// (integers and strings under names, in either byte order, colours between them) that must
// parse back to themselves; even, the rest is a property as it stands, which parses into
// integers and strings alone, or into nothing when it is not whole, and gives a blink whose
// times are the settings' own or the defaults.
#include "fuzz_checks.h"
#include "widgets/desktop_blink.h"

#include <QtEndian>

namespace
{

class Writer
{
public:
    explicit Writer(bool bigEndian) : bigEndian_(bigEndian) {}
    void card8(quint8 value) { bytes += char(value); }
    void card16(quint16 value)
    {
        uchar raw[2];
        bigEndian_ ? qToBigEndian(value, raw) : qToLittleEndian(value, raw);
        bytes += QByteArray(reinterpret_cast<const char*>(raw), 2);
    }
    void card32(quint32 value)
    {
        uchar raw[4];
        bigEndian_ ? qToBigEndian(value, raw) : qToLittleEndian(value, raw);
        bytes += QByteArray(reinterpret_cast<const char*>(raw), 4);
    }
    void padded(const QByteArray& text)
    {
        bytes += text;
        bytes += QByteArray((4 - text.size() % 4) % 4, '\0');
    }
    QByteArray bytes;

private:
    bool bigEndian_;
};

void checkBuilt(const QByteArray& input)
{
    const bool bigEndian = !input.isEmpty() && (input.at(0) & 1);
    QHash<QByteArray, QVariant> settings;
    Writer body(bigEndian);
    quint32 count = 0;
    // Each setting: a kind, a name's length and a value's, from three bytes, then the bytes.
    for (qsizetype at = 1; at + 3 <= input.size();) {
        const int kind = quint8(input.at(at)) % 3;
        const QByteArray name = input.mid(at + 3, quint8(input.at(at + 1)) % 24);
        const QByteArray value = input.mid(at + 3 + name.size(), quint8(input.at(at + 2)) % 24);
        at += 3 + name.size() + value.size();
        body.card8(quint8(kind));
        body.card8(0);
        body.card16(quint16(name.size()));
        body.padded(name);
        body.card32(7); // last change serial
        if (kind == 0) {
            const qint32 number = qint32(qHash(value));
            body.card32(quint32(number));
            settings.insert(name, number);
        } else if (kind == 1) {
            body.card32(quint32(value.size()));
            body.padded(value);
            settings.insert(name, value);
        } else {
            body.card32(0x01020304);
            body.card32(0x05060708);
            // A colour is read past, not kept: an earlier setting of its name stays.
        }
        ++count;
    }
    Writer property(bigEndian);
    property.card8(bigEndian ? 1 : 0);
    property.bytes += QByteArray(3, '\0');
    property.card32(1); // serial
    property.card32(count);
    const QHash<QByteArray, QVariant> parsed =
        DesktopBlink::parseXSettings(property.bytes + body.bytes);
    FUZZ_CHECK(parsed == settings);
}

void checkAnyProperty(const QByteArray& property)
{
    const QHash<QByteArray, QVariant> parsed = DesktopBlink::parseXSettings(property);
    for (auto it = parsed.cbegin(); it != parsed.cend(); ++it) {
        const int type = it.value().typeId();
        FUZZ_CHECK(type == QMetaType::Int || type == QMetaType::QByteArray);
        FUZZ_CHECK(it.key().size() < property.size());
    }
    DesktopBlink base;
    base.flashMs = 1234;
    base.timeoutMs = 5678;
    const DesktopBlink blink = DesktopBlink::fromXSettings(parsed, base);
    FUZZ_CHECK(blink.flashMs >= 0);
    // Whole seconds, however many the property says.
    FUZZ_CHECK(blink.timeoutMs == base.timeoutMs ||
               (blink.timeoutMs > 0 && blink.timeoutMs % 1000 == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        checkBuilt(bytesOf(data + 1, size - 1));
    else
        checkAnyProperty(bytesOf(data + 1, size - 1));
    return 0;
}
