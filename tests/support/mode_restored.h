#pragma once

#include <QFile>
#include <QString>
#include <sys/stat.h>

// Gives a path the mode a test needs, and gives it back a mode its owner may list, write and
// pass when the test ends, passed or failed, so that the test's temporary folder can be
// removed: a mode that takes a right away binds the owner too, unless the owner is root.
class ModeRestored
{
public:
    ModeRestored(const QString& path, mode_t mode) : path_(QFile::encodeName(path))
    {
        set_ = ::chmod(path_.constData(), mode) == 0;
    }
    ~ModeRestored() { ::chmod(path_.constData(), 0755); }
    ModeRestored(const ModeRestored&) = delete;
    ModeRestored& operator=(const ModeRestored&) = delete;

    bool set() const { return set_; }

private:
    QByteArray path_;
    bool set_ = false;
};
