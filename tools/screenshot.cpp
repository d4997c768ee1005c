// Renders the main window, as it looks right after start, into a PNG for the README.
#include "link/qt_serial_port.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QPixmap>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QtSerialPort comm1;
    MainWindow window(comm1);
    window.show();
    QApplication::processEvents();
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
