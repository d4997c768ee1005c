#pragma once

#include <QString>
#include <QStringList>

// What `collect TARGET` and `records TARGET` name: a folder, "sqlite:PATH", or a PostgreSQL
// connection URI as libpq writes them (postgresql:// or postgres://).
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

struct Address {
    Kind kind = Kind::Folder;
    QString path; // the folder, or the SQLite file
    Server server;
    QString problem;            // why a URI cannot be used, when it cannot
    bool holdsPassword = false; // refused before anything else: see passwordRefusal()
};

Address parse(const QString& target);

// The words that refuse a URI holding a password; they never repeat it.
QString passwordRefusal();

} // namespace CollectAddress
