#pragma once

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// What a careless or hostile user can put where a program expects a file of its own, placed
// for a test; and what stands at a path, to show that it was left as it was.
enum class PathKind {
    NamedPipe,
    Socket,
    Device,
    Folder,
    LinkToPipe,
    LinkToFolder,
    LinkToFile,
    DanglingLink,
    LinkLoop,
};
Q_DECLARE_METATYPE(PathKind)

struct PathKindRow {
    const char* name;
    PathKind kind;
    const char* reason; // as a program that follows the user's own links tells it
};

// Every kind that is no regular file, with the words it is refused in.
inline const PathKindRow notAFileKinds[] = {
    {"a named pipe", PathKind::NamedPipe, "Not a regular file (a named pipe)"},
    {"a socket", PathKind::Socket, "Not a regular file (a socket)"},
    {"a device", PathKind::Device, "Not a regular file (a device)"},
    {"a folder", PathKind::Folder, "Not a regular file (a folder)"},
    {"a link to a named pipe", PathKind::LinkToPipe, "Not a regular file (a named pipe)"},
    {"a link to a folder", PathKind::LinkToFolder, "Not a regular file (a folder)"},
    {"a link to nothing", PathKind::DanglingLink, "A link to nothing"},
    {"a link loop", PathKind::LinkLoop, "Too many levels of symbolic links"},
};

// Puts `kind` at `path`; what a link points to goes beside it, at `path` + ".target".
inline bool placePath(PathKind kind, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray target = name + ".target";
    switch (kind) {
    case PathKind::NamedPipe:
        return ::mkfifo(name.constData(), 0644) == 0;
    case PathKind::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::copy(name.begin(), name.end(), address.sun_path);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The socket's node stays once the socket is closed.
        const bool bound =
            ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(socket);
        return bound;
    }
    case PathKind::Device:
        return ::symlink("/dev/null", name.constData()) == 0;
    case PathKind::Folder:
        return ::mkdir(name.constData(), 0755) == 0;
    case PathKind::LinkToPipe:
        return ::mkfifo(target.constData(), 0644) == 0 &&
               ::symlink(target.constData(), name.constData()) == 0;
    case PathKind::LinkToFolder:
        return ::mkdir(target.constData(), 0755) == 0 &&
               ::symlink(target.constData(), name.constData()) == 0;
    case PathKind::LinkToFile: {
        QFile file(QFile::decodeName(target));
        return file.open(QIODevice::WriteOnly) && file.write("not ours\n") == 9 &&
               ::symlink(target.constData(), name.constData()) == 0;
    }
    case PathKind::DanglingLink:
        return ::symlink(target.constData(), name.constData()) == 0;
    case PathKind::LinkLoop:
        return ::symlink(target.constData(), name.constData()) == 0 &&
               ::symlink(name.constData(), target.constData()) == 0;
    }
    return false;
}

// What stands at `path`, a link not followed: its type, a link's target, a file's bytes.
inline QByteArray whatStandsAt(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {
    };
    if (::lstat(name.constData(), &status) != 0)
        return "nothing";
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(name.constData(), target, sizeof target);
        return "link to " + QByteArray(target, int(qMax<ssize_t>(length, 0)));
    }
    if (S_ISREG(status.st_mode)) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? "file: " + file.readAll() : "unreadable file";
    }
    return "type " + QByteArray::number(uint(status.st_mode & S_IFMT), 8);
}

// What stands at `path` and at what a link placed there points to.
inline QByteArray whatStandsAtBoth(const QString& path)
{
    return whatStandsAt(path) + " | " + whatStandsAt(path + ".target");
}
