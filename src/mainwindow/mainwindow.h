#pragma once

#include "link/port_list.h"
#include "link/reader_exchange.h"
#include "port_menu.h"
#include "reader_finder.h"

#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui
{
class MainWindow;
}
class Prompts;
class SerialPort;
class UploadPanel;

// The start-up window "MERVAN_ZR": one group of controls per reader function, the serial
// component, the reply timer (Timer1) and the clock timer (Timer2). Each group's window part is
// a panel of its own (identification_panel, clock_panel, settings_panel, upload_panel), which
// calls that group's routines in operations/; this class only builds and wires them.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // "Find Reader" tries the ports on `probePort`, never on `comm`. Without prompts the window
    // asks and tells through real message boxes and dialogs. `ports` is where the port menus and
    // "Find Reader" find the system's serial ports.
    MainWindow(SerialPort& comm, SerialPort& probePort, Prompts* prompts = nullptr,
               PortSource ports = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    ReaderExchange& exchange() { return *exchange_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void wireButtons();
    void load();
    void pairCheckBoxes();
    void applyFonts();
    void keepTabOnSelectedOptions();
    void offerPortMenus();
    // 1 or 2 for the label and option button of a port, 0 for any other widget.
    int portShownBy(const QObject* widget) const;

    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<Prompts> ownPrompts_;
    SerialPort& comm1_;
    Prompts& prompts_;
    ReaderFinder finder_;
    PortMenu portMenu_;
    QTimer* timer1_;
    QTimer* timer2_;
    ReaderExchange* exchange_;
    UploadPanel* upload_ = nullptr;
};
