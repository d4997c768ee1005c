#include "link/qt_serial_port.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ZR Utility"));
    QtSerialPort comm1;
    MainWindow window(comm1);
    window.show();
    return app.exec();
}
