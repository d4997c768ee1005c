#include "upload_panel.h"

#include "link/reader_exchange.h"
#include "operations/upload.h"
#include "operations/upload_file.h"
#include "prompts/file_to_write.h"
#include "prompts/prompts.h"
#include "widgets/override_cursor.h"

#include <QLabel>

namespace
{

Prompts::SaveRequest saveRequest()
{
    return {QStringLiteral("txt"), QStringLiteral("upload.txt"),
            QStringLiteral("Text (*.txt)|*.txt")};
}

} // namespace

UploadPanel::UploadPanel(QLabel& label33, ReaderExchange& exchange, Prompts& prompts,
                         QObject* parent)
    : QObject(parent), label33_(label33), exchange_(exchange), prompts_(prompts)
{
    setObjectName(QStringLiteral("upload"));
}

void UploadPanel::upload()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!exchange_.portSelected())
        return;
    // From here on a stop (Escape, closing the window) is honoured, the file choice included.
    setRunning(true);
    QString path;
    const ReaderUpload::Result result = uploadToChosenFile(path);
    const bool quietly = stopQuietly_;
    setRunning(false);
    if (result.outcome == Outcome::Done)
        prompts_.message(QStringLiteral("        Upload Complete         "));
    else if (result.outcome == Outcome::Stopped && !quietly)
        prompts_.message(ReaderUpload::stoppedText(result, path), Prompts::Buttons::Ok,
                         Prompts::Icon::Exclamation);
}

ReaderUpload::Result UploadPanel::uploadToChosenFile(QString& path)
{
    // Cancel ends the upload quietly, before the port is touched; so does closing the window
    // meanwhile.
    const std::optional<QString> chosen = chooseFileToWrite(prompts_, saveRequest());
    if (!chosen || stopRequested_)
        return {Outcome::Refused, 0, false};
    // This upload keeps the path it was given: a click on "Upload Reader Data" while it waits
    // asks again and changes uploadpath, but must not redirect the records of this one.
    uploadpath_ = path = *chosen;
    UploadFile file(path);
    ReaderUpload::Progress progress;
    progress.started = [this] { label33_.show(); };
    progress.recorded = [this](qint64 count) {
        label33_.setText(ReaderUpload::progressText(count));
    };
    progress.ended = [this] { label33_.hide(); };
    progress.stopRequested = [this] { return stopRequested_; };
    return ReaderUpload::upload(exchange_, prompts_, file, progress);
}

void UploadPanel::requestStop(bool quietly)
{
    if (!running())
        return;
    stopRequested_ = true;
    stopQuietly_ = stopQuietly_ || quietly;
}

void UploadPanel::setRunning(bool running)
{
    const bool wasRunning = this->running();
    running_ += running ? 1 : -1;
    if (wasRunning == this->running())
        return;
    // A stop asked for applies to the uploads running then; the next one starts afresh.
    stopRequested_ = stopQuietly_ = false;
    emit runningChanged(this->running());
}
