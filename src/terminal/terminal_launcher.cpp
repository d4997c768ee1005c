#include "terminal_launcher.h"

#include "term.h"
#include "widgets/window_place.h"

#include <QEvent>

TerminalLauncher::TerminalLauncher(SerialPort& comm, ReaderExchange& exchange, Prompts* prompts,
                                   QWidget& mainWindow)
    : QObject(&mainWindow), comm_(comm), exchange_(exchange), prompts_(prompts),
      mainWindow_(mainWindow)
{
    mainWindow_.installEventFilter(this);
}

TerminalLauncher::~TerminalLauncher()
{
    delete term_;
}

Term* TerminalLauncher::term() const
{
    return term_;
}

void TerminalLauncher::open()
{
    if (term_ && term_->isVisible()) {
        term_->bringForward();
        return;
    }
    // A window of its own, not owned by the main window, so either can be in front. Each
    // opening loads a fresh one: its boxes start empty.
    term_ = new Term(comm_, exchange_, prompts_);
    term_->setAttribute(Qt::WA_DeleteOnClose);
    term_->load();
    placeWindow(*term_, terminalWindowPlace, mainWindow_.screen());
    term_->bringForward();
}

bool TerminalLauncher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &mainWindow_ && event->type() == QEvent::Close && term_)
        term_->close();
    return QObject::eventFilter(watched, event);
}
