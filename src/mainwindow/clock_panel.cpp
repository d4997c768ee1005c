/*
 * Shows the PC's and the reader's clocks in two labels and sets the reader's clock from the PC
 * label's text. Both reader operations run over the shared exchange and update the reader label
 * only on Outcome::Done, so a failed one leaves the previous text standing.
 */
#include "clock_panel.h"

#include "operations/clock.h"
#include "widgets/focus_keeper.h"
#include "widgets/override_cursor.h"

#include <QLabel>
#include <QPushButton>
#include <optional>

ClockPanel::ClockPanel(const Controls& controls, ReaderExchange& exchange, QObject* parent)
    : QObject(parent), ui_(controls), exchange_(exchange)
{
}

void ClockPanel::tick()
{
    ui_.label8->setText(ReaderClock::dateTimeText(now_()));
}

void ClockPanel::showReaderTime(const QByteArray& reply)
{
    ui_.label10->setText(ReaderClock::readerTimeText(reply, now_().date().year()));
}

void ClockPanel::readDateTime()
{
    const OverrideCursor busy(Qt::WaitCursor);
    const ReaderClock::Reading reading = ReaderClock::readDateTime(exchange_);
    if (reading.outcome == Outcome::Done)
        showReaderTime(reading.reply);
}

void ClockPanel::setDateTime()
{
    const OverrideCursor busy(Qt::WaitCursor);
    // Stays empty unless the second callback below runs; the final reset then does nothing.
    std::optional<FocusKeeper> disabled;
    const ReaderClock::Reading reading = ReaderClock::setDateTime(
        exchange_,
        [this] {
            // Before the clock's first tick the label is still empty: fill it now, so the
            // command carries the PC's date and time.
            if (ui_.label8->text().isEmpty())
                tick();
            // This is the text on show, which can lag the PC clock by up to one tick.
            return ui_.label8->text();
        },
        [this, &disabled] {
            disabled.emplace(QList<QWidget*>{ui_.command6, ui_.command3});
        });
    if (reading.outcome == Outcome::Done)
        showReaderTime(reading.reply);
    disabled.reset();
}
