#include "mainwindow.h"

#include "clock_panel.h"
#include "identification_panel.h"
#include "link/serial_port.h"
#include "settings_panel.h"
#include "terminal/terminal_launcher.h"
#include "ui_mainwindow.h"
#include "upload_panel.h"
#include "widgets/digit_filter.h"
#include "widgets/fitted_indicators.h"
#include "widgets/fonts.h"
#include "widgets/qt_prompts.h"
#include "widgets/window_place.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>
#include <QShortcut>
#include <array>

MainWindow::MainWindow(SerialPort& comm, SerialPort& probePort, Prompts* prompts, PortSource ports,
                       QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::MainWindow>()), comm1_(comm),
      prompts_(promptsOrOwn(prompts, ownPrompts_, this)),
      finder_(comm1_, probePort, prompts_, ports,
              [this](int port) { (port == 1 ? ui_->Option1 : ui_->Option2)->setChecked(true); }),
      portMenu_(comm1_, prompts_, ports, finder_)
{
    ui_->setupUi(this);
    placeWindow(*this, mainWindowPlace, screen());
    applyFonts();
    fitIndicators(*this);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer2_ = new QTimer(this);
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(1000);

    exchange_ = new ReaderExchange(
        comm1_, prompts_, *timer1_,
        [this](int port) { return (port == 1 ? ui_->Option1 : ui_->Option2)->isChecked(); }, this);

    wireButtons();
    pairCheckBoxes();
    keepTabOnSelectedOptions();
    ui_->Text3->installEventFilter(new DigitFilter(this));
    offerPortMenus();
    load();
    ui_->Option1->setFocus();
}

MainWindow::~MainWindow() = default;

void MainWindow::wireButtons()
{
    // Each group's window part gets its own controls only; every button is wired here, so this
    // is the map from button to what it does.
    auto* identification =
        new IdentificationPanel({ui_->Text1, ui_->Text4, ui_->Text5}, *exchange_, prompts_, this);
    connect(ui_->Command1, &QPushButton::clicked, identification, &IdentificationPanel::identify);
    connect(ui_->Command4, &QPushButton::clicked, identification,
            &IdentificationPanel::readIdentifiers);
    connect(ui_->Command5, &QPushButton::clicked, identification,
            &IdentificationPanel::writeIdentifiers);

    auto* clock =
        new ClockPanel({ui_->Label8, ui_->Label10, ui_->Command3, ui_->Command6}, *exchange_, this);
    connect(timer2_, &QTimer::timeout, clock, &ClockPanel::tick);
    connect(ui_->Command6, &QPushButton::clicked, clock, &ClockPanel::readDateTime);
    connect(ui_->Command3, &QPushButton::clicked, clock, &ClockPanel::setDateTime);

    auto* settings = new SettingsPanel({ui_->Check1, ui_->Check3, ui_->Check5, ui_->Text3},
                                       *exchange_, prompts_, this);
    const SettingsPanel::Switch switches[] = {{ui_->Command2, ui_->Option3, 's'},
                                              {ui_->Command10, ui_->Option10, 'd'},
                                              {ui_->Command11, ui_->Option12, 'y'}};
    for (const SettingsPanel::Switch& group : switches) {
        connect(group.setButton, &QAbstractButton::clicked, settings,
                [settings, group] { settings->setSwitch(group); });
    }
    connect(ui_->Command7, &QPushButton::clicked, settings, &SettingsPanel::setParameters);
    connect(ui_->Command9, &QPushButton::clicked, settings, &SettingsPanel::clearReaderData);

    upload_ = new UploadPanel(*ui_->Label33, *exchange_, prompts_, this);
    connect(ui_->Command8, &QPushButton::clicked, upload_, &UploadPanel::upload);
    // Escape stops a running upload after the record in flight; at any other time it does
    // nothing, as before.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setEnabled(false);
    connect(upload_, &UploadPanel::runningChanged, escape, &QShortcut::setEnabled);
    connect(escape, &QShortcut::activated, upload_, [this] { upload_->requestStop(); });

    // Scripted prompts answer for the terminal too; real boxes open over the terminal itself.
    auto* terminal =
        new TerminalLauncher(comm1_, *exchange_, ownPrompts_ ? nullptr : &prompts_, *this);
    connect(ui_->Command12, &QPushButton::clicked, terminal, &TerminalLauncher::open);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The program ends once a running upload has stopped, its records saved; the user who
    // closed the window is not told about the stop.
    upload_->requestStop(true);
    QWidget::closeEvent(event);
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

int MainWindow::portShownBy(const QObject* widget) const
{
    if (widget == ui_->Label1 || widget == ui_->Option1)
        return 1;
    if (widget == ui_->Label2 || widget == ui_->Option2)
        return 2;
    return 0;
}

void MainWindow::offerPortMenus()
{
    // Each port's label and option button offer the menu that picks the device behind the port.
    const std::array<QWidget*, 4> portWidgets{ui_->Label1, ui_->Option1, ui_->Label2, ui_->Option2};
    for (QWidget* widget : portWidgets) {
        widget->installEventFilter(this);
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this, [this, widget](QPoint at) {
            portMenu_.exec(portShownBy(widget), widget->mapToGlobal(at), this);
        });
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The tooltips name the device each port stands for at the moment they are shown: listing
    // the system's ports takes a while, adapters come and go, and the user may pick another.
    if (event->type() == QEvent::ToolTip) {
        if (const int port = portShownBy(watched))
            static_cast<QWidget*>(watched)->setToolTip(comm1_.deviceFor(port));
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::pairCheckBoxes()
{
    // Each On/Off pair always shows exactly one checked box, whether changed by click or code.
    const std::pair<QCheckBox*, QCheckBox*> pairs[] = {
        {ui_->Check1, ui_->Check2}, {ui_->Check3, ui_->Check4}, {ui_->Check5, ui_->Check6}};
    for (const auto& [on, off] : pairs) {
        // Copied into the lambdas: a structured binding cannot be captured before C++20.
        connect(on, &QCheckBox::toggled, off,
                [box = off](bool checked) { box->setChecked(!checked); });
        connect(off, &QCheckBox::toggled, on,
                [box = on](bool checked) { box->setChecked(!checked); });
    }
}

void MainWindow::applyFonts()
{
    QFont windowFont = Fonts::label();
    windowFont.setBold(false);
    setFont(windowFont);
    const QFont bold = Fonts::label();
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
