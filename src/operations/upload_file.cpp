#include "upload_file.h"

#include "system/disk_flush.h"
#include "system/untrusted_file.h"
#include "system/write_whole.h"

#include <QFileInfo>

namespace
{

// The file the user named: a link there is theirs, followed to the file it names.
constexpr UntrustedFile::Links named = UntrustedFile::Links::Followed;

} // namespace

QByteArray UploadFile::lineFor(const QByteArray& record)
{
    QByteArray bytes;
    bytes.reserve(record.size() + 3);
    bytes.append(record);
    bytes.append("\r\r\n", 3);
    return bytes;
}

QString UploadFile::whyNotWritable(const QString& path)
{
    return UntrustedFile::whyNotWritable(path, named);
}

UploadFile::UploadFile(const QString& path) : name_(path) {}

UploadFile::UploadFile(int descriptor, const QString& name) : name_(name), descriptor_(descriptor)
{
}

bool UploadFile::create()
{
    // Binary on purpose: no byte of a record is translated on any platform.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    isNew_ = descriptor_ < 0 && !QFileInfo::exists(name_);
    if (descriptor_ >= 0)
        return file_.open(descriptor_, mode, QFileDevice::DontCloseHandle) || fail();
    QString why;
    if (!noClobber_)
        return UntrustedFile::open(file_, name_, mode | QIODevice::Truncate, named, &why) ||
               fail(why);
    // Opened without emptying it, and given up when it holds something: a file filled since
    // the caller looked stays as it is.
    if (!UntrustedFile::open(file_, name_, mode | QIODevice::Append, named, &why))
        return fail(why);
    if (file_.size() == 0)
        return true;
    file_.close();
    failed_ = true;
    reason_ = QStringLiteral("The file exists and is not empty.");
    return false;
}

bool UploadFile::append(const QByteArray& record)
{
    // A line the system took only part of fails with its reason, which the user gets to see.
    return writeWhole(file_, lineFor(record)) || fail();
}

bool UploadFile::close()
{
    if (!file_.isOpen())
        return !failed_;
    QString reason;
    if (!failed_ && !DiskFlush::flushFile(file_, &reason))
        fail(reason);
    file_.close();
    // An earlier write failure had its reason kept when it happened; a clean close forgets it.
    if (file_.error() != QFileDevice::NoError && !failed_)
        fail();
    if (!failed_ && isNew_ && !DiskFlush::flushFolderOf(name_, &reason))
        fail(reason);
    return !failed_;
}

bool UploadFile::fail()
{
    return fail(file_.errorString());
}

bool UploadFile::fail(const QString& reason)
{
    if (!failed_) {
        failed_ = true;
        reason_ = reason;
    }
    return false;
}
