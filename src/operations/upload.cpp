#include "upload.h"

#include "link/reader_exchange.h"
#include "mainwindow/override_cursor.h"
#include "mainwindow/prompts.h"
#include "ui_mainwindow.h"
#include "upload_file.h"

#include <QDir>
#include <QPushButton>

namespace
{

Prompts::SaveRequest saveRequest()
{
    Prompts::SaveRequest request;
    request.defaultExt = QStringLiteral("txt");
    request.fileName = QStringLiteral("upload.txt");
    request.filter = QStringLiteral("Text (*.txt)|*.txt");
    request.confirmOverwrite = true;
    return request;
}

// A record comes as at most 500 characters; 250 ms without a character means the reader has
// stopped answering.
constexpr int recordLimit = 500;
constexpr int recordWaitMs = 250;

} // namespace

UploadOperations::UploadOperations(Ui::MainWindow& ui, ReaderExchange& exchange, QObject* parent)
    : QObject(parent), ui_(ui), exchange_(exchange)
{
    setObjectName(QStringLiteral("upload"));
    connect(ui_.Command8, &QPushButton::clicked, this, &UploadOperations::upload);
}

QString UploadOperations::progressText(qint64 count)
{
    return QStringLiteral("Records Uploaded: %1").arg(count, 5, 10, QLatin1Char('0'));
}

void UploadOperations::upload()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!exchange_.portSelected())
        return;
    // Cancel ends the upload quietly, before the port is touched.
    const std::optional<QString> chosen = exchange_.prompts().saveFile(saveRequest());
    if (!chosen)
        return;
    uploadpath_ = *chosen;
    if (!exchange_.connectReader())
        return;

    exchange_.send(QByteArrayLiteral("lr\r"));
    UploadFile file(uploadpath_);
    if (!file.create()) {
        abandon(file, QStringLiteral("Cannot create "));
        return;
    }

    // Not a 16-bit count: a reader holding more than 32,767 records loses none of them.
    qint64 count = 0;
    ui_.Label33->show();
    for (;;) {
        // Leftovers are dropped before the request, not after it: at 9600 baud nothing of the
        // answer can be back in between, and a reader that answers at once keeps its answer.
        exchange_.clearcomm();
        exchange_.discardInput();
        exchange_.send(QByteArrayLiteral("l\r"));
        QByteArray& reply = exchange_.replystr;
        reply.clear();
        const bool complete = exchange_.getinput(reply, recordLimit, recordWaitMs);
        if (!ReaderExchange::usable(complete, reply)) {
            // The records already received stay in the file.
            exchange_.commerror();
            exchange_.closecomm();
            ui_.Label33->hide();
            if (!file.close())
                tellNotSaved(file, QStringLiteral("Cannot write "));
            return;
        }
        if (reply == "END")
            break;
        if (!file.append(reply)) {
            abandon(file, QStringLiteral("Cannot write "));
            return;
        }
        ++count;
        ui_.Label33->setText(progressText(count));
    }

    ui_.Label33->hide();
    const bool saved = file.close();
    exchange_.closecomm();
    // Complete only when every line reached the file and it closed cleanly.
    if (!saved) {
        tellNotSaved(file, QStringLiteral("Cannot write "));
        return;
    }
    exchange_.prompts().message(QStringLiteral("        Upload Complete         "));
}

void UploadOperations::abandon(UploadFile& file, const QString& action)
{
    exchange_.closecomm();
    file.close();
    ui_.Label33->hide();
    tellNotSaved(file, action);
}

void UploadOperations::tellNotSaved(const UploadFile& file, const QString& action)
{
    exchange_.prompts().message(QStringLiteral("Upload failed: the records were not all saved\r") +
                                    action + QDir::toNativeSeparators(uploadpath_) + '\r' +
                                    file.errorString(),
                                Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
}
