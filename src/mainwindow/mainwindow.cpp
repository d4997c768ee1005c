#include "mainwindow.h"

#include "digit_filter.h"
#include "label_font.h"
#include "link/serial_port.h"
#include "operations/clock.h"
#include "operations/identification.h"
#include "operations/settings.h"
#include "operations/upload.h"
#include "qt_prompts.h"
#include "terminal/terminal_launcher.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>

namespace
{

Prompts& promptsOrOwn(Prompts* given, std::unique_ptr<Prompts>& own, QWidget* window)
{
    if (given)
        return *given;
    own = std::make_unique<QtPrompts>(window);
    return *own;
}

} // namespace

MainWindow::MainWindow(SerialPort& comm, Prompts* prompts, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::MainWindow>()), comm1_(comm),
      prompts_(promptsOrOwn(prompts, ownPrompts_, this))
{
    ui_->setupUi(this);
    applyFonts();

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer2_ = new QTimer(this);
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(1000);

    exchange_ = new ReaderExchange(
        comm1_, prompts_, *timer1_,
        [this](int port) { return (port == 1 ? ui_->Option1 : ui_->Option2)->isChecked(); }, this);

    wireOperations();
    pairCheckBoxes();
    keepTabOnSelectedOptions();
    ui_->Text3->installEventFilter(new DigitFilter(this));
    ui_->Label1->installEventFilter(this);
    ui_->Label2->installEventFilter(this);
    load();
    ui_->Option1->setFocus();
}

MainWindow::~MainWindow() = default;

void MainWindow::wireOperations()
{
    // One object per group of buttons; each connects its own buttons and timer.
    new IdentificationOperations(*ui_, *exchange_, this);
    new ClockOperations(*ui_, *exchange_, *timer2_, this);
    new SettingsOperations(*ui_, *exchange_, this);
    new UploadOperations(*ui_, *exchange_, this);
    new TerminalLauncher(*ui_->Command12, *exchange_, prompts_, *this);
}

void MainWindow::load()
{
    ui_->Option1->setChecked(true);
    ui_->Option3->setChecked(true);
    ui_->Option10->setChecked(true);
    ui_->Option12->setChecked(true);
    ui_->Check1->setChecked(true);
    ui_->Check2->setChecked(false);
    ui_->Check3->setChecked(false);
    ui_->Check4->setChecked(true);
    ui_->Check5->setChecked(false);
    ui_->Check6->setChecked(true);
    timer2_->start();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The port labels' tooltips name the device each port stands for at the moment they are
    // shown: listing the system's ports takes a while, and adapters come and go.
    if (event->type() == QEvent::ToolTip && (watched == ui_->Label1 || watched == ui_->Label2))
        static_cast<QWidget*>(watched)->setToolTip(
            comm1_.deviceFor(watched == ui_->Label1 ? 1 : 2));
    return QWidget::eventFilter(watched, event);
}

void MainWindow::pairCheckBoxes()
{
    // Each On/Off pair always shows exactly one checked box, whether changed by click or code.
    const std::pair<QCheckBox*, QCheckBox*> pairs[] = {
        {ui_->Check1, ui_->Check2}, {ui_->Check3, ui_->Check4}, {ui_->Check5, ui_->Check6}};
    for (const auto& pair : pairs) {
        // Plain pointers rather than structured bindings: a lambda may capture those only
        // from C++20 on, and clang holds to that.
        QCheckBox* on = pair.first;
        QCheckBox* off = pair.second;
        connect(on, &QCheckBox::toggled, off, [off](bool checked) { off->setChecked(!checked); });
        connect(off, &QCheckBox::toggled, on, [on](bool checked) { on->setChecked(!checked); });
    }
}

void MainWindow::applyFonts()
{
    QFont windowFont = labelFont();
    windowFont.setBold(false);
    setFont(windowFont);
    const QFont bold = labelFont();
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(bold);
    for (QCheckBox* box : findChildren<QCheckBox*>())
        box->setFont(bold);
}

void MainWindow::keepTabOnSelectedOptions()
{
    // Within an option group the Tab key stops on the selected button only.
    for (QRadioButton* option : findChildren<QRadioButton*>()) {
        option->setFocusPolicy(Qt::ClickFocus);
        connect(option, &QRadioButton::toggled, option, [option](bool checked) {
            option->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }
}
