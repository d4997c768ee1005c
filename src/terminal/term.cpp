#include "term.h"

#include "caret.h"
#include "cursor_blink.h"
#include "link/reader_exchange.h"
#include "link/serial_port.h"
#include "prompts/prompts.h"
#include "reader_box.h"
#include "receive_poll.h"
#include "terminal_box.h"
#include "typing_filter.h"
#include "ui_term.h"
#include "widgets/desktop_blink.h"
#include "widgets/fonts.h"
#include "widgets/qt_prompts.h"

#include <QCloseEvent>

const QString Term::lostText =
    QStringLiteral("Lost the communications port\r"
                   "Check the reader's cable, then close the terminal and open it again");

Term::Term(SerialPort& comm, ReaderExchange& exchange, Prompts* prompts, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::Term>()), comm1_(comm), exchange_(exchange),
      prompts_(promptsOrOwn(prompts, ownPrompts_, this))
{
    ui_->setupUi(this);
    for (QWidget* label : {ui_->Label1, ui_->Label2, ui_->Label3})
        label->setFont(Fonts::label());
    for (QPlainTextEdit* box : {ui_->Text1, ui_->Text3}) {
        box->setFont(Fonts::terminalBox());
        TerminalBox::bound(*box);
    }

    auto* typing = new TypingFilter(this);
    ui_->Text1->installEventFilter(typing);
    connect(typing, &TypingFilter::typed, this, &Term::onTyped);
    new CursorBlink(*ui_->Text1, DesktopBlink::read(), this);

    readerBox_ = new ReaderBox(*ui_->Text3, prompts_, this);
    timer1_ = new ReceivePoll(comm1_, this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    connect(timer1_, &ReceivePoll::arrived, readerBox_, &ReaderBox::receive);
    connect(&comm1_, &SerialPort::lost, this, &Term::onLost);

    ui_->Text1->setFocus();
}

Term::~Term()
{
    // The main window, and with it the exchange, may be gone already when the program ends:
    // release the port through the component itself, as closecomm does.
    timer1_->stop();
    if (holdsPort_)
        comm1_.setPortOpen(false);
}

void Term::load()
{
    holdsPort_ = exchange_.opencomm();
    readerBox_->setLineOpen(holdsPort_);
    if (holdsPort_)
        timer1_->start();
}

void Term::bringForward()
{
    // A window being shown comes up in front already.
    if (isVisible())
        raise();
    show();
    activateWindow();
    ui_->Text1->setFocus();
}

void Term::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
}

void Term::unload()
{
    timer1_->stop();
    readerBox_->setLineOpen(false);
    // A port the terminal could not open belongs to whoever holds it; leave it alone.
    if (holdsPort_) {
        holdsPort_ = false;
        exchange_.closecomm();
    }
}

void Term::onTyped(const QByteArray& bytes)
{
    TerminalBox::append(*ui_->Text1, Caret::text(bytes, Caret::typedPrintableFrom));
    TerminalBox::moveToEnd(*ui_->Text1);
    if (holdsPort_)
        comm1_.output(bytes);
}

void Term::onLost()
{
    if (!holdsPort_)
        return;
    // The component has closed the port already. Stop first, then tell once: the box runs its
    // own event loop.
    holdsPort_ = false;
    timer1_->stop();
    readerBox_->setLineOpen(false);
    prompts_.message(lostText);
}
