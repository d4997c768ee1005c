#pragma once

#include "link/system_serial_port.h"

#include <memory>

class CloseOnSignal;
class MainWindow;

// What the program does between creating the application and running its event loop: tells
// the desktop which program this is, then creates and shows the main window on the host's
// serial ports. From then on SIGTERM or SIGINT closes the window as its close button would.
class Startup
{
public:
    Startup();
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    MainWindow& window() { return *window_; }

private:
    SystemSerialPort comm1_;
    SystemSerialPort probePort_; // "Find Reader" tries the ports on this one, never on comm1_
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<CloseOnSignal> closeOnSignal_;
};
