#include "identification.h"

#include "link/reader_exchange.h"
#include "mainwindow/override_cursor.h"
#include "mainwindow/prompts.h"
#include "ui_mainwindow.h"

namespace
{

// An identifier travels between NUL "1"/"2" and CR, one byte per character: a control
// character would end the command early and let the rest run as a command of its own.
bool sendable(const QString& id)
{
    for (QChar c : id) {
        if (c.unicode() < 32 || c.unicode() == 127 || c.unicode() > 255)
            return false;
    }
    return true;
}

QString padded(const QString& id)
{
    return (id + QStringLiteral("     ")).left(5);
}

QByteArray writeCommand(char which, const QString& id)
{
    return QByteArray(1, '\0') + which + id.toLatin1() + '\r';
}

} // namespace

std::pair<QString, QString> IdentificationOperations::identifiersIn(const QByteArray& reply)
{
    return {QString::fromLatin1(reply.mid(0, 5)), QString::fromLatin1(reply.mid(5, 5))};
}

IdentificationOperations::IdentificationOperations(Ui::MainWindow& ui, ReaderExchange& exchange,
                                                   QObject* parent)
    : QObject(parent), ui_(ui), x_(exchange)
{
    connect(ui_.Command1, &QPushButton::clicked, this, &IdentificationOperations::identify);
    connect(ui_.Command4, &QPushButton::clicked, this, &IdentificationOperations::readIdentifiers);
    connect(ui_.Command5, &QPushButton::clicked, this, &IdentificationOperations::writeIdentifiers);
}

void IdentificationOperations::identify()
{
    const OverrideCursor busy(Qt::WaitCursor);
    ui_.Text1->clear();
    if (!x_.portSelected() || !x_.connectReader())
        return;
    // The reader check above already asked "V"; ask again, this time keeping the line.
    x_.discardInput();
    x_.clearcomm();
    x_.send(QByteArrayLiteral("V\r"));
    const bool complete = x_.getinput(x_.replystr, 50, 250);
    if (ReaderExchange::usable(complete, x_.replystr)) {
        ui_.Text1->setText(QString::fromLatin1(x_.replystr));
        x_.clearcomm();
        x_.discardInput();
    } else {
        x_.commerror();
    }
    x_.closecomm();
}

void IdentificationOperations::readIdentifiers()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!x_.portSelected() || !x_.connectReader())
        return;
    x_.clearcomm();
    x_.discardInput();
    x_.send(QByteArrayLiteral("w\r"));
    const bool complete = x_.getinput(x_.replystr, 500, 250);
    if (ReaderExchange::usable(complete, x_.replystr)) {
        x_.clearcomm();
        const auto [id1, id2] = identifiersIn(x_.replystr);
        ui_.Text4->setText(id1);
        ui_.Text5->setText(id2);
    } else {
        x_.commerror();
    }
    x_.closecomm();
}

void IdentificationOperations::writeIdentifiers()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!x_.portSelected() || !identifiersCanBeSent() || !x_.connectReader())
        return;
    // The read-back is checked against what was sent, not against the boxes: they stay
    // editable while the reply is awaited.
    const QString id1 = padded(ui_.Text4->text());
    ui_.Text4->setText(id1);
    x_.send(writeCommand('1', id1));
    const QString id2 = padded(ui_.Text5->text());
    ui_.Text5->setText(id2);
    x_.send(writeCommand('2', id2));
    // The reader's answers to the writes are not read; the read-back below is the check. They
    // are still on their way at 9600 baud: let them come, or they would open the read-back.
    x_.letAnswersArrive(2);
    x_.clearcomm();
    x_.discardInput();
    x_.send(QByteArrayLiteral("w\r"));
    const bool complete = x_.getinput(x_.replystr, 500, 250);
    if (!ReaderExchange::usable(complete, x_.replystr)) {
        x_.commerror();
        x_.closecomm();
        return;
    }
    x_.clearcomm();
    x_.closecomm();
    if (std::pair(id1, id2) != identifiersIn(x_.replystr))
        x_.prompts().message(QStringLiteral("IDs have not been sent"), Prompts::Buttons::Ok,
                             Prompts::Icon::Exclamation);
}

bool IdentificationOperations::identifiersCanBeSent()
{
    const std::pair<const char*, QLineEdit*> ids[] = {{"ID 1", ui_.Text4}, {"ID 2", ui_.Text5}};
    for (const auto& [name, box] : ids) {
        if (sendable(box->text()))
            continue;
        x_.prompts().message(
            QStringLiteral("IDs have not been sent\r"
                           "%1 may hold only printable characters, one byte each (Latin-1)")
                .arg(QLatin1String(name)),
            Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
        return false;
    }
    return true;
}
