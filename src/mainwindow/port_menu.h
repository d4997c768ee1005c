#pragma once

#include "link/port_list.h"

#include <QPoint>
#include <QString>
#include <optional>

class Prompts;
class ReaderFinder;
class SerialPort;
class QWidget;

// The context menu of a port's label and option button: the serial ports the system lists, the
// device now in force checked, "Find Reader" to probe them all for a reader, and "Other
// device..." for a path the user types. The choice is handed to the serial component for this
// run only.
class PortMenu
{
public:
    static constexpr const char* findReader = "Find Reader";
    static constexpr const char* otherDevice = "Other device...";

    PortMenu(SerialPort& comm, Prompts& prompts, PortSource ports, ReaderFinder& finder)
        : comm_(comm), prompts_(prompts), ports_(std::move(ports)), finder_(finder)
    {
    }

    // Shows the menu for port 1 or 2 at a global position and applies what the user picks.
    void exec(int port, const QPoint& at, QWidget* parent);

private:
    // A device, or nothing when the menu was dismissed or the search was chosen (and done).
    std::optional<QString> pick(int port, const QPoint& at, QWidget* parent);

    SerialPort& comm_;
    Prompts& prompts_;
    PortSource ports_;
    ReaderFinder& finder_;
};
