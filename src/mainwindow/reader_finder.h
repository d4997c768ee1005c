#pragma once

#include "link/port_list.h"
#include "operations/reader_probe.h"

#include <functional>

class Prompts;
class SerialPort;

// "Find Reader" in the port menus: every port the system lists is probed as zr-reader's
// "ports --probe" does, and the first where a reader answered becomes the port in force: port 1
// or 2 when one of them stands for it, otherwise the menu's port is pointed at it (as "Other
// device..." does). A box says what answered where, or which ports were tried.
class ReaderFinder
{
public:
    // `probePort` is the finder's own, so the port of the operations and the terminal is never
    // touched; `select` selects port 1 or 2 in the window.
    ReaderFinder(SerialPort& comm, SerialPort& probePort, Prompts& prompts, PortSource ports,
                 std::function<void(int port)> select);

    // Probes with the wait cursor on; the menu of `port` asked for it.
    void find(int port);
    // A search is under way (the window keeps running during it).
    bool running() const { return running_; }

    // What the box says when readers answered and `port` now uses the first of them.
    static QString foundText(const QList<ReaderProbe::Probed>& readers, int port);

private:
    SerialPort& comm_;
    SerialPort& probePort_;
    Prompts& prompts_;
    PortSource ports_;
    std::function<void(int)> select_;
    bool running_ = false;
};
