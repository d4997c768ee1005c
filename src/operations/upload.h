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

    // Whether an upload holds the port and asks the reader for its records.
    bool running() const { return running_; }
    // Asks the running upload to end once the record in flight is in: the file keeps every
    // whole record and is closed, the port is let go, and a box says how many records were
    // saved where, unless the stop is asked quietly (the program is ending). Outside an upload
    // it does nothing.
    void requestStop(bool quietly = false);

signals:
    void runningChanged(bool running);

private:
    void upload();
    void setRunning(bool running);
    // Ends the upload at a stop request, between two records.
    void stopped(UploadFile& file, qint64 count);
    // A file that fails ends the upload: port and file let go, progress hidden, user told.
    void abandon(UploadFile& file, const QString& action);
    // Says that not every record reached the file, naming it and the system's reason.
    void tellNotSaved(const UploadFile& file, const QString& action);

    Ui::MainWindow& ui_;
    ReaderExchange& exchange_;
    QString uploadpath_;
    bool running_ = false;
    bool stopRequested_ = false;
    bool stopQuietly_ = false;
};
