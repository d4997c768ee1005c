/*
 * Runs the identification and identifier operations over the shared exchange and moves text
 * between them and the line edits. A read of the identifiers that does not end in Done leaves both
 * boxes as they were.
 */
#include "identification_panel.h"

#include "operations/identification.h"
#include "widgets/override_cursor.h"

#include <QLineEdit>

IdentificationPanel::IdentificationPanel(const Controls& controls, ReaderExchange& exchange,
                                         Prompts& prompts, QObject* parent)
    : QObject(parent), ui_(controls), exchange_(exchange), prompts_(prompts)
{
}

void IdentificationPanel::identify()
{
    const OverrideCursor busy(Qt::WaitCursor);
    // Cleared before the exchange starts, so a failed attempt leaves the box empty instead of
    // showing the line of an earlier reader.
    ui_.text1->clear();
    const Identification::Line line = Identification::identify(exchange_);
    if (line.outcome != Outcome::Done)
        return;
    ui_.text1->setText(line.text);
    ui_.text1->setCursorPosition(0); // a line longer than the box shows its beginning
}

void IdentificationPanel::readIdentifiers()
{
    const OverrideCursor busy(Qt::WaitCursor);
    const Identification::Identifiers ids = Identification::readIdentifiers(exchange_);
    if (ids.outcome != Outcome::Done)
        return;
    ui_.text4->setText(ids.id1);
    ui_.text5->setText(ids.id2);
}

void IdentificationPanel::writeIdentifiers()
{
    const OverrideCursor busy(Qt::WaitCursor);
    // The boxes show what goes out, padded to five characters.
    Identification::writeIdentifiers(exchange_, prompts_, ui_.text4->text(), ui_.text5->text(),
                                     [this](const QString& id1, const QString& id2) {
                                         // Both texts were already copied out of the boxes as
                                         // arguments, so overwriting the boxes here cannot change
                                         // what was passed in.
                                         ui_.text4->setText(id1);
                                         ui_.text5->setText(id2);
                                     });
}
