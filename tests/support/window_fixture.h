#pragma once

#include "link/qt_serial_port.h"
#include "mainwindow/mainwindow.h"
#include "scripted_prompts.h"
#include "simulated_reader.h"

#include <QAbstractButton>
#include <QTest>
#include <memory>

// The real main window with port 1 on a simulated reader, port 2 on a device that does not
// exist, and prompts answered by script.
struct WindowFixture {
    static constexpr const char* missingDevice = "/dev/zr-test-no-such-device";

    SimulatedReader reader;
    QtSerialPort comm1{[this](int port) {
        return port == 1 ? reader.devicePath() : QString::fromLatin1(missingDevice);
    }};
    ScriptedPrompts prompts;
    MainWindow window{comm1, &prompts};

    template <typename T = QWidget> T* control(const char* name)
    {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* button)
    {
        QTest::mouseClick(control<QAbstractButton>(button), Qt::LeftButton);
    }
    // The bytes the reader has received once at least `count` are there.
    QByteArray wire(int count)
    {
        reader.waitForReceived(count);
        return reader.received();
    }
};
