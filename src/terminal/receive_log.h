#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

// The file a terminal session is logged to: every byte received, exactly as it came, with
// nothing added and nothing translated. Each batch is handed to the system as it comes (no
// buffer of our own), so what the window has shown is in the file whatever happens next, and a
// full disk or a removed drive is noticed at the batch where it happens.
class ReceiveLog
{
public:
    // Creates the file, or empties one already there.
    bool open(const QString& path);
    bool isOpen() const { return file_.isOpen(); }
    // False when the system did not take every byte; the log should then be closed.
    bool append(QByteArrayView bytes);
    void close();

    QString path() const { return path_; }
    // Why the last open or append failed, in the system's words.
    QString errorString() const;

private:
    QFile file_;
    QString path_;
    QString problem_;    // why the open failed, where it was not the file's own error
    bool isNew_ = false; // its folder's entry goes to the disk with it
};
