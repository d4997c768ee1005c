#pragma once

#include <QString>
#include <QTemporaryDir>
#include <optional>

// A PostgreSQL server of the test's own: Debian's binaries, a cluster made in a temporary
// folder, reached on a Unix socket in that folder (and, when asked, on a port of the loopback
// address), stopped and removed when the object goes. As root, the cluster is made and run by the
// system's postgres user, since the server refuses to run as root.
class PostgresCluster
{
public:
    // Tests kill clients, never the server: they run it without flushes to the disk, which
    // only a crash of the server or the system would need. A benchmark keeps Debian's
    // settings.
    enum class Flushes { Off, AsConfigured };

    // The cluster's folder is made in `parent` (the system's temporary folder when empty).
    explicit PostgresCluster(Flushes flushes = Flushes::Off, const QString& parent = {});
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Before start(): the server listens on a free port of 127.0.0.1 too, trusting every role
    // there as on its socket.
    void alsoListenOnLoopback() { loopback_ = true; }
    // Before start(): the server speaks TLS with this certificate and key (PEM files), copied
    // into the cluster's folder as its own.
    void useCertificate(const QString& certificate, const QString& key)
    {
        certificate_ = certificate;
        key_ = key;
    }
    // initdb and a start; empty when it runs, else what went wrong.
    QString start();
    // Stops the server (fast: open sessions are ended); start() runs it again.
    QString stop();
    bool running() const { return running_; }

    // A new, empty database, and the URI that reaches it as the user the cluster trusts; with
    // `owner`, a database that role owns.
    QString createDatabase(const QString& owner = {});
    QString uri(const QString& database) const;
    // The URI of a database as `role`: the cluster trusts every role on its socket, so a role
    // holds what its grants give it and nothing of a password's.
    QString uri(const QString& database, const QString& role) const;
    // The same over TCP to 127.0.0.1, where the server listens there, without TLS.
    QString loopbackUri(const QString& database, const QString& role) const;
    int port() const { return port_; }
    // Runs the statements in `database` as the superuser; empty when all ran, else the error.
    QString execute(const QString& database, const QString& statements);
    // What the server has logged so far.
    QByteArray log() const;
    // The database a URI of this cluster names.
    static QString databaseOf(const QString& uri);
    QString socketFolder() const { return folder_->filePath(QStringLiteral("socket")); }

    // A server program (initdb, pg_ctl) of the PostgreSQL the system has, whichever version.
    static QString binary(const QString& name);

private:
    QString run(const QString& program, const QStringList& arguments);
    QString dataFolder() const { return folder_->filePath(QStringLiteral("data")); }

    Flushes flushes_;
    QString parent_;
    // Made by the first start(): a program that only lists its tests (and exits without
    // destroying anything) leaves no folder behind.
    std::optional<QTemporaryDir> folder_;
    bool made_ = false;
    bool running_ = false;
    bool loopback_ = false;
    QString certificate_, key_;
    // PostgreSQL's own until a free one is chosen for the loopback address.
    static constexpr int defaultPort = 5432;
    int port_ = defaultPort;
    int databases_ = 0;
};
