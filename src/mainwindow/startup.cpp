#include "startup.h"

#include "close_on_signal.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDirIterator>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <functional>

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

// Runs a step once the window has painted for the first time, after that paint has gone to the
// screen.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget& window, std::function<void()> step)
        : QObject(&window), step_(std::move(step))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                step_();
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> step_;
};

} // namespace

Startup::Startup()
{
    // No application display name: the X11 and Wayland platforms append one to every window
    // title they hand on, and the captions are fixed texts. The message boxes carry the
    // program's name as their own title.
    // The desktop entry ties the windows to the menu's name and icon on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zrutility.ZRUtility"));
    window_ = std::make_unique<MainWindow>(comm1_, probePort_);
    window_->show();
    // The first paint does not need the icon: decoding every size of it and handing them all to
    // the window system would only hold that paint back.
    new AfterFirstPaint(*window_, [] { QApplication::setWindowIcon(applicationIcon()); });
    closeOnSignal_ = std::make_unique<CloseOnSignal>(*window_);
}

Startup::~Startup() = default;
