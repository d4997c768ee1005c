#pragma once

#include <QPoint>
#include <QString>
#include <optional>

class Prompts;
class SerialPort;
class QWidget;

// The context menu of a port's label and option button: the serial ports the system lists, the
// device now in force checked, and "Other device..." for a path the user types. The choice is
// handed to the serial component for this run only.
class PortMenu
{
public:
    static constexpr const char* otherDevice = "Other device...";

    PortMenu(SerialPort& comm, Prompts& prompts) : comm_(comm), prompts_(prompts) {}

    // Shows the menu for port 1 or 2 at a global position and applies what the user picks.
    void exec(int port, const QPoint& at, QWidget* parent);

private:
    std::optional<QString> pick(int port, const QPoint& at, QWidget* parent);

    SerialPort& comm_;
    Prompts& prompts_;
};
