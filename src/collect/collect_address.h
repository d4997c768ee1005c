#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What `collect TARGET` and `records TARGET` name: a folder, "sqlite:PATH", or a PostgreSQL
// connection URI as libpq writes them (postgresql:// or postgres://). A target is a folder
// only when it is written as a path: a word and a colon that is no scheme of these (compared
// without regard to case), and libpq's keyword=value form, name nothing and are refused.
namespace CollectAddress
{

enum class Kind { Folder, Sqlite, Postgres };

// A PostgreSQL server as Qt's driver takes it: the fields it has, and every other parameter
// of the URI as one quoted keyword='value' each.
struct Server {
    QString host; // a name, an address or a socket folder (several, comma-separated)
    int port = -1;
    QString database;
    QString user;
    QStringList options;
};

// Why a target's text cannot be used.
struct Refusal {
    // Wrong usage, told before anything is reached, repeating nothing of the text but a
    // scheme's name: a scheme we do not take, libpq's keyword=value form, a password in the
    // URI, a SQLite database that keeps nothing. Otherwise a URI whose parts cannot be read,
    // told as the target's failure.
    bool usage = true;
    QString reason;
};

struct Address {
    QString text; // as given, for messages
    Kind kind = Kind::Folder;
    QString path; // the folder, or the SQLite file
    Server server;
    std::optional<Refusal> refused;
};

Address parse(const QString& target);

// The words that refuse a URI holding a password; they never repeat it.
QString passwordRefusal();

// The file a SQLite address's path opens: the path itself, or the file a "file:" URI names
// (percent-decoded, its parameters left out).
QString sqliteFile(const QString& path);
// That file and those SQLite keeps beside it while it writes (its journal, write-ahead log and
// shared memory index).
QStringList sqliteFiles(const QString& path);

} // namespace CollectAddress
