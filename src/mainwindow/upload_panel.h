#pragma once

#include "operations/upload.h"

#include <QObject>
#include <QString>

class Prompts;
class QLabel;
class ReaderExchange;

// The window's side of the upload group: "Upload Reader Data" (Command8) asks for the file in
// the save dialog, then copies every record the reader holds into it, with the running count
// in Label33.
class UploadPanel : public QObject
{
    Q_OBJECT
public:
    UploadPanel(QLabel& label33, ReaderExchange& exchange, Prompts& prompts,
                QObject* parent = nullptr);

    // The file chosen for the last upload; empty until the first one.
    QString uploadpath() const { return uploadpath_; }

    void upload();

    // Whether an upload is under way, from the file choice to its last record.
    bool running() const { return running_ > 0; }
    // Asks the running upload to end once the record in flight is in: the file keeps every
    // whole record and is closed, the port is let go, and a box says how many records were
    // saved where, unless the stop is asked quietly (the program is ending). Asked before the
    // file was created, it leaves the file as it was. Outside an upload it does nothing.
    void requestStop(bool quietly = false);

signals:
    void runningChanged(bool running);

private:
    // The save dialog, then the upload into the file chosen (`path`).
    ReaderUpload::Result uploadToChosenFile(QString& path);
    void setRunning(bool running);

    QLabel& label33_;
    ReaderExchange& exchange_;
    Prompts& prompts_;
    QString uploadpath_;
    int running_ = 0; // a click during an upload's wait may start another one
    bool stopRequested_ = false;
    bool stopQuietly_ = false;
};
