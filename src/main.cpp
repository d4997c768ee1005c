#include "link/qt_serial_port.h"
#include "mainwindow/close_on_signal.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>

namespace
{

// The application icon in every size that is built in.
QIcon applicationIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ZR Utility"));
    // Ties the windows to the desktop entry, so a Wayland desktop shows its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zrutility.ZRUtility"));
    QApplication::setWindowIcon(applicationIcon());
    QtSerialPort comm1;
    MainWindow window(comm1);
    window.show();
    // From here on SIGTERM or SIGINT closes the window as its close button would.
    CloseOnSignal closeOnSignal(window);
    return app.exec();
}
