#include "upload.h"

#include "link/reader_exchange.h"
#include "mainwindow/override_cursor.h"
#include "mainwindow/prompts.h"
#include "ui_mainwindow.h"
#include "upload_file.h"

#include <QDir>
#include <QPushButton>
#include <QScopeGuard>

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

enum class RecordReply { Record, End, Broken };

// What the reader's answer to "l" is. A record is whole only when its CR came in time: a reply
// cut off by silence or by a lost line, or one running past the limit, is part of a record,
// and writing it as one would put a damaged line in the file (and the rest of it, arriving
// late, would be taken for the next record). The end marker alone may come without its CR.
RecordReply classify(bool complete, const QByteArray& reply)
{
    if (reply == "END")
        return RecordReply::End;
    if (complete && reply.size() <= recordLimit)
        return RecordReply::Record;
    return RecordReply::Broken;
}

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
    // This upload keeps the path it was given: a click on "Upload Reader Data" while it waits
    // asks again and changes uploadpath, but must not redirect the records of this one.
    const QString path = *chosen;
    uploadpath_ = path;
    if (!exchange_.connectReader())
        return;
    // From here the upload holds the port; a stop request is looked at between records.
    setRunning(true);
    const auto notRunning = qScopeGuard([this] { setRunning(false); });

    exchange_.send(QByteArrayLiteral("lr\r"));
    UploadFile file(path);
    if (!file.create()) {
        abandon(file, QStringLiteral("Cannot create "));
        return;
    }

    // Not a 16-bit count: a reader holding more than 32,767 records loses none of them.
    qint64 count = 0;
    ui_.Label33->show();
    // Whatever the reader answers to "lr" is dropped with the leftovers before the first
    // request; on the line it may still be coming, so let it come first.
    exchange_.letAnswersArrive(1);
    for (;;) {
        if (stopRequested_) {
            stopped(file, count);
            return;
        }
        // Leftovers are dropped before the request, not after it: at 9600 baud nothing of the
        // answer can be back in between, and a reader that answers at once keeps its answer.
        exchange_.clearcomm();
        exchange_.discardInput();
        exchange_.send(QByteArrayLiteral("l\r"));
        QByteArray& reply = exchange_.replystr;
        reply.clear();
        // One character past the limit tells a record of the full 500 from a longer line.
        const bool complete = exchange_.getinput(reply, recordLimit + 1, recordWaitMs);
        const RecordReply answer = classify(complete, reply);
        if (answer == RecordReply::Broken) {
            // The whole records already received stay in the file.
            exchange_.commerror();
            exchange_.closecomm();
            ui_.Label33->hide();
            if (!file.close())
                tellNotSaved(file, QStringLiteral("Cannot write "));
            return;
        }
        if (answer == RecordReply::End)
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

void UploadOperations::requestStop(bool quietly)
{
    if (!running_)
        return;
    stopRequested_ = true;
    stopQuietly_ = stopQuietly_ || quietly;
}

void UploadOperations::setRunning(bool running)
{
    running_ = running;
    if (running)
        stopRequested_ = stopQuietly_ = false;
    emit runningChanged(running);
}

void UploadOperations::stopped(UploadFile& file, qint64 count)
{
    ui_.Label33->hide();
    const bool saved = file.close();
    exchange_.closecomm();
    if (!saved) {
        tellNotSaved(file, QStringLiteral("Cannot write "));
        return;
    }
    if (!stopQuietly_)
        exchange_.prompts().message(QStringLiteral("Upload stopped\rRecords saved: %1\r%2")
                                        .arg(count)
                                        .arg(QDir::toNativeSeparators(file.path())),
                                    Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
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
                                    action + QDir::toNativeSeparators(file.path()) + '\r' +
                                    file.errorString(),
                                Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
}
