#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The file an upload fills: one line per record, the record's bytes exactly as received, then
// CR, then the line end CR LF. Nothing else goes in: no header, no count, no end marker.
//
// Every line is handed to the system as it comes (one write per record, no buffer of our
// own), so the records received so far are in the file whatever happens next, and a full disk
// or a vanished folder is noticed at the record where it happens. A plain file rather than a
// save-and-rename one, since the records already received must stay in the file when the
// reader stops answering halfway. Closing puts the file on the disk (and a new file's entry in
// its folder), so an upload that says it is complete survives a power cut.
class UploadFile
{
public:
    explicit UploadFile(const QString& path);
    // The upload written to an open descriptor (standard output) rather than a named file;
    // `name` is what messages call it.
    UploadFile(int descriptor, const QString& name);

    // Why a file at `path` could not be created or replaced (something other than a regular
    // file there, a link to nothing, a folder that cannot take it, a name too long), in the
    // system's words; empty when nothing stands in the way. Asked before the reader is, so a
    // wrong path costs it nothing.
    static QString whyNotWritable(const QString& path);

    // Creates the file, or empties one already there: only a regular file, opened without
    // waiting (a link the user named is followed to it, never to make one).
    bool create();
    // From now on create() fails for a file that holds something, and leaves it as it is.
    void setNoClobber(bool noClobber) { noClobber_ = noClobber; }
    bool append(const QByteArray& record);
    // True when every line reached the disk and the file closed cleanly. Closing a file that
    // already failed keeps the first reason.
    bool close();

    QString path() const { return name_; }
    // The line a record takes in the file: the record as received, its CR, and the line end.
    static QByteArray lineFor(const QByteArray& record);
    // Why the first failure happened, in the system's words.
    QString errorString() const { return reason_; }

private:
    bool fail();
    bool fail(const QString& reason);

    QFile file_;
    QString name_;
    int descriptor_ = -1;
    QString reason_;
    bool failed_ = false;
    bool noClobber_ = false;
    bool isNew_ = false; // created by this upload: its folder's entry must reach the disk too
};
