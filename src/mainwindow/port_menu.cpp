#include "port_menu.h"

#include "link/serial_port.h"
#include "prompts/prompts.h"
#include "reader_finder.h"

#include <QActionGroup>
#include <QMenu>
#include <QStringList>

namespace
{

// "ttyUSB0 - USB-Serial Controller, Prolific": the name first, then what tells adapters apart.
QString describe(const SystemPort& port)
{
    QStringList details;
    if (!port.description.isEmpty())
        details << port.description;
    if (!port.manufacturer.isEmpty())
        details << port.manufacturer;
    if (details.isEmpty())
        return port.name;
    return port.name + QStringLiteral(" - ") + details.join(QStringLiteral(", "));
}

} // namespace

void PortMenu::exec(int port, const QPoint& at, QWidget* parent)
{
    const std::optional<QString> device = pick(port, at, parent);
    if (device && !device->isEmpty())
        comm_.setDeviceFor(port, *device);
}

std::optional<QString> PortMenu::pick(int port, const QPoint& at, QWidget* parent)
{
    QMenu menu(parent);
    menu.setObjectName(QStringLiteral("PortMenu"));
    QActionGroup choices(&menu);
    const QString current = comm_.deviceFor(port);
    bool currentListed = false;
    auto addDevice = [&](const QString& text, const QString& device) {
        QAction* action = menu.addAction(text);
        action->setCheckable(true);
        action->setData(device);
        action->setChecked(device == current);
        choices.addAction(action);
        currentListed = currentListed || device == current;
    };
    for (const SystemPort& listed : ports_.list())
        addDevice(describe(listed), listed.device);
    // A typed path, or the stand-in for a port the system does not list, is still the one
    // in force: show it, checked.
    if (!currentListed)
        addDevice(current, current);
    menu.addSeparator();
    QAction* search = menu.addAction(QString::fromLatin1(findReader));
    // The window runs on while a search waits for answers: one search at a time.
    search->setEnabled(!finder_.running());
    QAction* other = menu.addAction(QString::fromLatin1(otherDevice));

    const QAction* chosen = menu.exec(at);
    if (!chosen)
        return std::nullopt;
    if (chosen == search) {
        finder_.find(port);
        return std::nullopt;
    }
    if (chosen != other)
        return chosen->data().toString();
    const std::optional<QString> typed = prompts_.askText(
        QStringLiteral("Device for Comm Port %1, for this run only:").arg(port), current);
    if (!typed)
        return std::nullopt;
    return typed->trimmed();
}
