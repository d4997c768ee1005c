#pragma once

#include <QByteArray>
#include <QHash>
#include <QVariant>

// How the desktop wants a text cursor to blink.
struct DesktopBlink {
    int flashMs = 1000; // one whole cycle, on and off; 0 where the desktop turns blinking off
    int timeoutMs = 0;  // blinking stops after this long without typing; 0: it never stops

    bool operator==(const DesktopBlink& other) const
    {
        return flashMs == other.flashMs && timeoutMs == other.timeoutMs;
    }

    // Qt's own flash time, with what the desktop's X settings (the XSETTINGS manager that
    // GNOME, Xfce, MATE and Cinnamon run) say about blinking on top, where there is one. Qt
    // itself reads none of them.
    static DesktopBlink read();

    // The integers and strings of an _XSETTINGS_SETTINGS property, by name; empty when
    // malformed.
    static QHash<QByteArray, QVariant> parseXSettings(const QByteArray& data);

    // What the settings say about blinking, over `base`: Net/CursorBlink (0 turns it off),
    // Net/CursorBlinkTime (milliseconds a cycle), Gtk/CursorBlinkTimeout (seconds).
    static DesktopBlink fromXSettings(const QHash<QByteArray, QVariant>& settings,
                                      DesktopBlink base);
};
