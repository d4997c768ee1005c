// Renders the main window as it looks right after start, and optionally the terminal window,
// into PNG files for the README.
#include "link/qt_serial_port.h"
#include "mainwindow/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QtSerialPort comm1;
    QtSerialPort probePort;
    MainWindow window(comm1, probePort);
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1])))
        return 1;
    if (argc < 3)
        return 0;
    window.findChild<QAbstractButton*>(QStringLiteral("Command12"))->click();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("Term") && top->isVisible())
            return top->grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    return 1;
}
