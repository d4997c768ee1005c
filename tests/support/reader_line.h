#pragma once

#include "link/qt_serial_port.h"
#include "simulated_reader.h"

// The real serial port with port 1 on a simulated reader and port 2 on a device that does not
// exist: what every fixture that talks to a reader starts from.
struct ReaderLine {
    static constexpr const char* missingDevice = "/dev/zr-test-no-such-device";

    SimulatedReader reader;
    QtSerialPort comm1{[this](int port) {
        return port == 1 ? reader.devicePath() : QString::fromLatin1(missingDevice);
    }};

    // The bytes the reader has received once at least `count` are there.
    QByteArray wire(int count)
    {
        reader.waitForReceived(count);
        return reader.received();
    }
};
