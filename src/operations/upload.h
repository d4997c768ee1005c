#pragma once

#include <QObject>
#include <QString>

namespace Ui
{
class MainWindow;
}
class ReaderExchange;
class UploadFile;

// The upload group: "Upload Reader Data" (Command8) copies every record the reader holds into
// a text file chosen in the save dialog, one record at a time until the reader answers "END",
// with the running count in Label33.
class UploadOperations : public QObject
{
    Q_OBJECT
public:
    UploadOperations(Ui::MainWindow& ui, ReaderExchange& exchange, QObject* parent = nullptr);

    // The file chosen for the last upload; empty until the first one.
    QString uploadpath() const { return uploadpath_; }

    // "Records Uploaded: " and the count, at least five digits with leading zeros.
    static QString progressText(qint64 count);

private:
    void upload();
    // A file that fails ends the upload: port and file let go, progress hidden, user told.
    void abandon(UploadFile& file, const QString& action);
    // Says that not every record reached the file, naming it and the system's reason.
    void tellNotSaved(const UploadFile& file, const QString& action);

    Ui::MainWindow& ui_;
    ReaderExchange& exchange_;
    QString uploadpath_;
};
