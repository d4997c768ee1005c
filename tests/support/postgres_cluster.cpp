/*
 * Runs a private PostgreSQL server through its own command-line programs: run() starts each one as
 * a child process, and its text result, empty on success, is passed up as the error report.
 * start() has to come first, since the data and socket paths lie in the temporary folder it makes;
 * it runs initdb until that has once succeeded, then pg_ctl. SQL goes through Qt's QPSQL driver
 * over the Unix socket, on a connection opened and dropped within one execute() call. The port is
 * shared state: the server's options, execute() and the URIs must agree on it.
 */
#include "postgres_cluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <algorithm>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace
{

bool asRoot()
{
    return ::geteuid() == 0;
}

// The folder made and, as root, given to the postgres user.
bool makeFolderFor(const QString& path, const passwd* owner)
{
    if (!QDir().mkpath(path))
        return false;
    // A null owner means the test does not run as root: the folder then already belongs to the
    // user who will run the server, and nothing is changed.
    return !owner ||
           ::chown(QFile::encodeName(path).constData(), owner->pw_uid, owner->pw_gid) == 0;
}

// A port of 127.0.0.1 that nothing listens on now, as the system hands one out.
int freeLoopbackPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero from the initialisation, which asks bind() to pick a free one;
    // getsockname() then writes the pick back into the same structure, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound =
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(socket);
    return bound ? ntohs(address.sin_port) : -1;
}

// The folder of PostgreSQL's server programs: the one pg_config names when it holds initdb,
// else the newest version's of Debian's /usr/lib/postgresql/VERSION/bin, whichever version the
// system has.
QString serverProgramsFolder()
{
    // pg_config can be installed without the server, so its answer counts only if an executable
    // initdb is in that folder; otherwise the search goes on below.
    const QString pgConfig = QStandardPaths::findExecutable(QStringLiteral("pg_config"));
    if (!pgConfig.isEmpty()) {
        QProcess config;
        config.start(pgConfig, {QStringLiteral("--bindir")});
        if (config.waitForFinished(10000) && config.exitStatus() == QProcess::NormalExit &&
            config.exitCode() == 0) {
            const QString folder = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
            if (QFileInfo(folder + QStringLiteral("/initdb")).isExecutable())
                return folder;
        }
    }
    // Versions are compared as numbers, because as text "9" would sort after "15". A folder whose
    // name is no whole number, such as "9.6", is passed over.
    QList<int> versions;
    for (const QString& name :
         QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int version = name.toInt(&number);
        if (number &&
            QFileInfo(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(name)).isExecutable())
            versions << version;
    }
    if (versions.isEmpty())
        return {};
    return QStringLiteral("/usr/lib/postgresql/%1/bin")
        .arg(*std::max_element(versions.begin(), versions.end()));
}

} // namespace

QString PostgresCluster::binary(const QString& name)
{
    // The search runs once per process, at the first call, and every cluster shares its result.
    static const QString folder = serverProgramsFolder();
    return folder + QLatin1Char('/') + name;
}

PostgresCluster::PostgresCluster(Flushes flushes, const QString& parent)
    : flushes_(flushes), parent_(parent.isEmpty() ? QDir::tempPath() : parent)
{
}

PostgresCluster::~PostgresCluster()
{
    // The server must be down before the members are destroyed, because destroying folder_ removes
    // the data folder it works in.
    if (running_)
        stop();
}

// Runs one server program to its end, for at most 60 seconds. Returns an empty string for exit
// code 0, else the program's name with its output; the channels are merged so that error messages
// are part of that text.
QString PostgresCluster::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server outlives this call: it must hold nothing of the test's but its three standard
    // descriptors. A simulated reader's pseudo-terminal kept open by it would look, to every
    // later zr-reader that gets the same terminal number, like a program holding the port.
    process.setChildProcessModifier([] {
        // This runs in the child between fork and exec, so it may make only plain system calls.
        // Descriptors are marked to close at exec, not closed here, since QProcess still needs its
        // own pipe to report a failed exec. The loop serves kernels that refuse the call.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int descriptor = 3; descriptor < 4096; ++descriptor)
                ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        }
    });
    // The "--" keeps runuser from taking the program's options, such as -D, for its own.
    if (asRoot())
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), binary(program)} +
                          arguments);
    else
        process.start(binary(program), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(" did not end");
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
}

// Can be called again after stop(): the folder, the cluster and a chosen port are kept, so the
// databases are still there. Only the certificate is copied anew each time.
QString PostgresCluster::start()
{
    if (!folder_)
        folder_.emplace(parent_ + QStringLiteral("/zr-postgres-XXXXXX"));
    if (!folder_->isValid())
        return QStringLiteral("no temporary folder");
    if (!made_) {
        const passwd* owner = asRoot() ? ::getpwnam("postgres") : nullptr;
        if (asRoot() && !owner)
            return QStringLiteral("no postgres user: install postgresql-15");
        // The postgres user passes through the temporary folder to its own two inside.
        QFile::setPermissions(folder_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ExeGroup |
                                                   QFile::ExeOther);
        if (!makeFolderFor(dataFolder(), owner) || !makeFolderFor(socketFolder(), owner))
            return QStringLiteral("cannot make the cluster's folders");
        const QString made = run(QStringLiteral("initdb"),
                                 {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"),
                                  QStringLiteral("postgres"), QStringLiteral("--auth=trust"),
                                  QStringLiteral("--no-sync"), QStringLiteral("-E"),
                                  QStringLiteral("UTF8"), QStringLiteral("--locale=C")});
        if (!made.isEmpty())
            return made;
        // Set only after initdb has succeeded, so that a start() following a failure makes the
        // cluster again instead of starting a half-made one.
        made_ = true;
    }
    if (!certificate_.isEmpty()) {
        // The server takes a key only if it alone may read it.
        const passwd* owner = asRoot() ? ::getpwnam("postgres") : nullptr;
        for (const auto& [from, to] : {std::pair{certificate_, QStringLiteral("server.crt")},
                                       std::pair{key_, QStringLiteral("server.key")}}) {
            const QString copy = dataFolder() + QLatin1Char('/') + to;
            // QFile::copy() does not overwrite, so the copy left by an earlier start has to go
            // first.
            QFile::remove(copy);
            if (!QFile::copy(from, copy) ||
                !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner) ||
                (owner &&
                 ::chown(QFile::encodeName(copy).constData(), owner->pw_uid, owner->pw_gid) != 0))
                return QStringLiteral("cannot give the cluster its certificate");
        }
    }
    // The port also names the socket: once chosen, it is kept for every later start.
    if (loopback_ && port_ == defaultPort && (port_ = freeLoopbackPort()) < 0)
        return QStringLiteral("no free port on 127.0.0.1");
    // With -w, pg_ctl returns once the server accepts connections, so a caller can connect
    // straight away. The text after -o passes through a shell: the quotes keep an empty
    // listen_addresses as a value, which turns TCP off. Without loopback or certificate it reads
    // "-k FOLDER/socket -p 5432 -c listen_addresses='' -c fsync=off".
    const QString started = run(
        QStringLiteral("pg_ctl"),
        {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-D"), dataFolder(),
         QStringLiteral("-l"), dataFolder() + QStringLiteral("/server.log"), QStringLiteral("-o"),
         QStringLiteral("-k %1 -p %2 -c listen_addresses='%3'")
                 .arg(socketFolder())
                 .arg(port_)
                 .arg(loopback_ ? QStringLiteral("127.0.0.1") : QString()) +
             (flushes_ == Flushes::Off ? QStringLiteral(" -c fsync=off") : QString()) +
             (certificate_.isEmpty() ? QString() : QStringLiteral(" -c ssl=on"))});
    running_ = started.isEmpty();
    return started;
}

QString PostgresCluster::stop()
{
    // Cleared before the attempt, so the destructor does not try a second time when pg_ctl fails.
    running_ = false;
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-D"), dataFolder()});
}

QString PostgresCluster::uri(const QString& database) const
{
    return uri(database, QStringLiteral("postgres"));
}

QString PostgresCluster::uri(const QString& database, const QString& role) const
{
    // Even on a Unix socket the port matters, as it is part of the socket's file name
    // (.s.PGSQL.5432). The default is left out because clients assume it.
    const QString port = port_ == defaultPort ? QString() : QStringLiteral("&port=%1").arg(port_);
    return QStringLiteral("postgresql://%1@/%2?host=%3%4")
        .arg(role, database, socketFolder(), port);
}

QString PostgresCluster::loopbackUri(const QString& database, const QString& role) const
{
    // The cluster has no certificate: the URI names a mode without TLS, as an admin must for
    // such a server.
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?sslmode=disable")
        .arg(role)
        .arg(port_)
        .arg(database);
}

QByteArray PostgresCluster::log() const
{
    // pg_ctl appends to this file, so the text covers earlier starts of the same cluster too.
    QFile file(dataFolder() + QStringLiteral("/server.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString PostgresCluster::databaseOf(const QString& uri)
{
    return uri.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
}

QString PostgresCluster::execute(const QString& database, const QString& statements)
{
    // The object's address keeps the connection names of two clusters in one process apart.
    const QString connection = QStringLiteral("cluster-%1").arg(quintptr(this));
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(socketFolder());
        db.setPort(port_);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(database);
        QSqlQuery query(db);
        if (!db.open())
            problem = db.lastError().text();
        else if (!query.exec(statements))
            problem = query.lastError().text();
        query.finish();
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery still using a connection when it is removed, which is
    // why both live in the inner block.
    QSqlDatabase::removeDatabase(connection);
    return problem;
}

// Names count up per cluster: zr_1, zr_2 and so on. The owner goes into the statement unquoted, so
// it must be a plain SQL identifier of an existing role. A failure is only logged; the URI is
// returned either way.
QString PostgresCluster::createDatabase(const QString& owner)
{
    const QString name = QStringLiteral("zr_%1").arg(++databases_);
    const QString problem =
        execute(QStringLiteral("postgres"),
                QStringLiteral("CREATE DATABASE ") + name +
                    (owner.isEmpty() ? QString() : QStringLiteral(" OWNER ") + owner));
    if (!problem.isEmpty())
        qWarning() << "cannot create a database:" << problem;
    return uri(name);
}
