#pragma once

#include <QString>

// Where a path's last name stands: the folder, as the system knows it whichever path reaches
// it, and the name in it. Renaming a file onto a path replaces exactly what stands at that
// place, so two paths at one place name one file, however differently they are written.
namespace FilePlace
{

// A folder, its links followed: by device and inode where it exists; else by its path, the
// links of the part that exists resolved.
struct Folder {
    QString resolved;
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Folder& other) const;
};

struct Place {
    Folder folder;
    QString name;
    bool operator==(const Place& other) const
    {
        return folder == other.folder && name == other.name;
    }
};

Folder folder(const QString& path);
// The place of `path` itself: a link at its last name is not followed.
Place of(const QString& path);

} // namespace FilePlace
