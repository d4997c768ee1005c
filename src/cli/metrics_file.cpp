/*
 * Keeps a run's figures from overwriting the files its records go to, then handles replacing and
 * reading back the figures file. Paths are compared as FilePlace values rather than as strings.
 * The refusal is worked out from the path and target alone, so it can be asked before any figures
 * exist.
 */
#include "metrics_file.h"

#include "collect/collect_address.h"
#include "collect/folder_target.h"
#include "system/durable_file.h"
#include "system/file_place.h"
#include "system/shown_path.h"
#include "system/untrusted_file.h"

#include <QFile>
#include <QFileInfo>

namespace MetricsFile
{

namespace
{

// Whether `metrics` stands where one of the database's files does, reached by the path given
// or, as SQLite reaches them, by the database's own path with its links resolved.
bool isDatabaseFile(const FilePlace::Place& metrics, const QString& database)
{
    // Two sets of names are gathered: those beside the path as given, and those beside the file it
    // resolves to. canonicalFilePath() is empty while no such file exists, so a database not yet
    // created is matched under its given path alone.
    QStringList files = CollectAddress::sqliteFiles(database);
    const QString real = QFileInfo(CollectAddress::sqliteFile(database)).canonicalFilePath();
    if (!real.isEmpty())
        files += CollectAddress::sqliteFiles(real);
    for (const QString& file : std::as_const(files)) {
        if (metrics == FilePlace::of(file))
            return true;
    }
    return false;
}

} // namespace

QString whyRefused(const QString& path, const CollectAddress::Address* target)
{
    // This check needs no target, so it comes before the null test and covers a check-clock too.
    if (const QString notAFile = UntrustedFile::whyNotAFile(path); !notAFile.isEmpty())
        return notAFile;
    if (!target)
        return {};
    const FilePlace::Place metrics = FilePlace::of(path);
    const CollectAddress::Address& address = *target;
    // Folder and name must both match: a day file's name in another folder is accepted.
    if (address.kind == CollectAddress::Kind::Folder &&
        metrics.folder == FilePlace::folder(address.path) && FolderTarget::isOwnName(metrics.name))
        return QStringLiteral("a file the collects into %1 keep (a day file, the state or the "
                              "lock), which the figures would replace")
            .arg(shownPath(address.path));
    if (address.kind == CollectAddress::Kind::Sqlite && isDatabaseFile(metrics, address.path))
        return QStringLiteral("a file of the database %1, which the figures would replace")
            .arg(shownPath(CollectAddress::sqliteFile(address.path)));
    return {};
}

bool write(const QString& path, const QByteArray& text, QString* reason)
{
    constexpr QFileDevice::Permissions readableByAll =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
        QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    return DurableFile::replace(path, text, readableByAll, reason);
}

QByteArray previous(const QString& path)
{
    QFile file;
    QString unread;
    // The reason is dropped: a file that cannot be opened counts as having held nothing, so a
    // first run is no failure.
    if (!UntrustedFile::open(file, path, QIODevice::ReadOnly, UntrustedFile::Links::Followed,
                             &unread))
        return {};
    // A figures file is a few hundred bytes: a larger one is none of ours.
    return file.read(64 * 1024);
}

} // namespace MetricsFile
