#pragma once

#include <QObject>
#include <QString>

class QLabel;
class ReaderExchange;

// The window's side of the upload group: "Upload Reader Data" (Command8) asks for the file in
// the save dialog, then copies every record the reader holds into it, with the running count
// in Label33.
class UploadPanel : public QObject
{
    Q_OBJECT
public:
    UploadPanel(QLabel& label33, ReaderExchange& exchange, QObject* parent = nullptr);

    // The file chosen for the last upload; empty until the first one.
    QString uploadpath() const { return uploadpath_; }

    void upload();

private:
    QLabel& label33_;
    ReaderExchange& exchange_;
    QString uploadpath_;
};
