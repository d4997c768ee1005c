#include "upload_panel.h"

#include "file_to_write.h"
#include "link/reader_exchange.h"
#include "operations/upload.h"
#include "operations/upload_file.h"
#include "override_cursor.h"
#include "prompts/prompts.h"

#include <QLabel>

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

} // namespace

UploadPanel::UploadPanel(QLabel& label33, ReaderExchange& exchange, QObject* parent)
    : QObject(parent), label33_(label33), exchange_(exchange)
{
    setObjectName(QStringLiteral("upload"));
}

void UploadPanel::upload()
{
    const OverrideCursor busy(Qt::WaitCursor);
    if (!exchange_.portSelected())
        return;
    // Cancel ends the upload quietly, before the port is touched.
    const std::optional<QString> chosen = chooseFileToWrite(exchange_.prompts(), saveRequest());
    if (!chosen)
        return;
    // This upload keeps the path it was given: a click on "Upload Reader Data" while it waits
    // asks again and changes uploadpath, but must not redirect the records of this one.
    uploadpath_ = *chosen;
    UploadFile file(*chosen);
    ReaderUpload::Progress progress;
    progress.started = [this] { label33_.show(); };
    progress.recorded = [this](qint64 count) {
        label33_.setText(ReaderUpload::progressText(count));
    };
    progress.ended = [this] { label33_.hide(); };
    if (ReaderUpload::upload(exchange_, file, progress).outcome == Outcome::Done)
        exchange_.prompts().message(QStringLiteral("        Upload Complete         "));
}
