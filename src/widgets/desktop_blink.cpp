/*
 * Works out how the text cursor blinks by laying the desktop's X settings over Qt's own flash
 * time. The raw property is fetched from the settings manager, parsed into a table of names and
 * values, and its blink entries then replace the matching defaults. A step that fails hands on an
 * empty result, so without X11, a manager or a well-formed property Qt's time stands and blinking
 * has no timeout.
 */
#include "desktop_blink.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QtEndian>
#include <limits>

#if defined(ZR_XSETTINGS) && QT_CONFIG(xcb)
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace
{

#if defined(ZR_XSETTINGS) && QT_CONFIG(xcb)
// The property that the X settings manager of screen 0 keeps, as it is.
QByteArray xsettingsProperty()
{
    // The interface is null when Qt runs on another platform plugin, such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    // xcb replies are malloc'd, hence std::free. With no error pointer passed, a failed request
    // shows only as a null reply, which becomes NONE.
    auto atom = [connection](const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t selection = atom("_XSETTINGS_S0");
    const xcb_atom_t settings = atom("_XSETTINGS_SETTINGS");
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    // The manager announces itself by owning the selection, and the property sits on its window;
    // no owner means no manager is running.
    if (!owner || owner->owner == XCB_WINDOW_NONE || settings == XCB_ATOM_NONE)
        return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, owner->owner, settings,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                               nullptr),
        &std::free);
    // A property that does not exist comes back with format 0, so this turns it away too.
    if (!property || property->format != 8)
        return {};
    // Copies the bytes, since the reply is freed on return.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(property.get())),
                      xcb_get_property_value_length(property.get()));
}
#else
QByteArray xsettingsProperty()
{
    return {};
}
#endif

} // namespace

DesktopBlink DesktopBlink::read()
{
    DesktopBlink blink;
    blink.flashMs = QGuiApplication::styleHints()->cursorFlashTime();
    return fromXSettings(parseXSettings(xsettingsProperty()), blink);
}

QHash<QByteArray, QVariant> DesktopBlink::parseXSettings(const QByteArray& data)
{
    // byte order, 3 unused, serial, count; then each setting: type, unused, name length, name,
    // padding to 4, last change serial, value (integer; string: length, bytes, padding; colour).
    QHash<QByteArray, QVariant> settings;
    if (data.size() < 12)
        return settings;
    const bool bigEndian = data.at(0) == 1;
    qsizetype at = 0;
    // The card readers below do not check bounds themselves, so each read must be covered by an
    // earlier need() or by the header size test.
    auto need = [&](qsizetype bytes) { return at + bytes <= data.size(); };
    auto card32 = [&] {
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData() + at);
        at += 4;
        return bigEndian ? qFromBigEndian<quint32>(bytes) : qFromLittleEndian<quint32>(bytes);
    };
    auto card16 = [&] {
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData() + at);
        at += 2;
        return bigEndian ? qFromBigEndian<quint16>(bytes) : qFromLittleEndian<quint16>(bytes);
    };
    // Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
    auto padded = [](qsizetype length) { return (length + 3) & ~qsizetype(3); };
    at = 8;
    const quint32 count = card32();
    for (quint32 i = 0; i < count; ++i) {
        if (!need(4))
            return {};
        const auto type = uchar(data.at(at));
        at += 2;
        const quint16 nameLength = card16();
        // For the 15 characters of Net/CursorBlink this asks for 16 bytes of padded name and 4 of
        // serial, 20 in all.
        if (!need(padded(nameLength) + 4))
            return {};
        const QByteArray name = data.mid(at, nameLength);
        at += padded(nameLength) + 4; // and the last change serial
        switch (type) {
        case 0: // integer
            if (!need(4))
                return {};
            // Stored as an int, the type fromXSettings tests for before it uses a value.
            settings.insert(name, qint32(card32()));
            break;
        case 1: { // string
            if (!need(4))
                return {};
            const quint32 length = card32();
            if (!need(padded(length)))
                return {};
            settings.insert(name, data.mid(at, length));
            at += padded(length);
            break;
        }
        case 2: // colour: four 16-bit channels
            if (!need(8))
                return {};
            at += 8;
            break;
        default:
            // The size of an unknown type is unknown, so the next setting cannot be found; what
            // was read so far is dropped as well.
            return {};
        }
    }
    return settings;
}

DesktopBlink DesktopBlink::fromXSettings(const QHash<QByteArray, QVariant>& settings,
                                         DesktopBlink base)
{
    const QVariant time = settings.value("Net/CursorBlinkTime");
    if (time.typeId() == QMetaType::Int && time.toInt() > 0)
        base.flashMs = time.toInt();
    // Tested after the time so that off wins: a time of 1200 with blinking 0 gives 0. An absent
    // setting is an invalid QVariant and fails the type test.
    const QVariant on = settings.value("Net/CursorBlink");
    if (on.typeId() == QMetaType::Int && on.toInt() == 0)
        base.flashMs = 0;
    const QVariant timeout = settings.value("Gtk/CursorBlinkTimeout");
    // In seconds: as many as an int of milliseconds holds (some 24 days), however many more the
    // property says.
    if (timeout.typeId() == QMetaType::Int && timeout.toInt() > 0)
        base.timeoutMs = qMin(timeout.toInt(), std::numeric_limits<int>::max() / 1000) * 1000;
    return base;
}
