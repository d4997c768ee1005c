#include "startup.h"

#include "close_on_signal.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>

namespace
{

// The application icon in every size that the program has built in.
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

Startup::Startup()
{
    // No application display name: the X11 and Wayland platforms append one to every window
    // title they hand on, and the captions are fixed texts. The message boxes carry the
    // program's name as their own title.
    // The desktop entry ties the windows to the menu's name and icon on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zrutility.ZRUtility"));
    QApplication::setWindowIcon(applicationIcon());
    window_ = std::make_unique<MainWindow>(comm1_);
    window_->show();
    closeOnSignal_ = std::make_unique<CloseOnSignal>(*window_);
}

Startup::~Startup() = default;
