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
    // Cancel ends the upload quietly, before the port is touched.
    const std::optional<QString> chosen = chooseFileToWrite(prompts_, saveRequest());
    if (!chosen)
        return;
    // This upload keeps the path it was given: a click on "Upload Reader Data" while it waits
    // asks again and changes uploadpath, but must not redirect the records of this one.
    uploadpath_ = *chosen;
    UploadFile file(*chosen);
    bool counted = false;
    ReaderUpload::Progress progress;
    progress.started = [this, &counted] {
        label33_.show();
        counted = true;
        setRunning(true);
    };
    progress.recorded = [this](qint64 count) {
        label33_.setText(ReaderUpload::progressText(count));
    };
    progress.ended = [this] { label33_.hide(); };
    progress.stopRequested = [this] { return stopRequested_; };
    const ReaderUpload::Result result = ReaderUpload::upload(exchange_, prompts_, file, progress);
    const bool quietly = stopQuietly_;
    if (counted)
        setRunning(false);
    if (result.outcome == Outcome::Done)
        prompts_.message(QStringLiteral("        Upload Complete         "));
    else if (result.outcome == Outcome::Stopped && !quietly)
        prompts_.message(ReaderUpload::stoppedText(result.records, file.path()),
                         Prompts::Buttons::Ok, Prompts::Icon::Exclamation);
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
