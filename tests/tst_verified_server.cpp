// A password goes only to a server that proved its name. A server on the path that refuses TLS
// and asks for the password in clear text learns nothing from a collect whose URI names no
// sslmode, not even the login: the collect is refused before a byte goes to the reader. An
// admin who names a weaker mode gets what the mode says.
#include "support/command_line.h"
#include "support/operation_checks.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

const QByteArray password = "s3cret-of-pc01";

// A PostgreSQL server as a party on the path would play one, on a port of 127.0.0.1: it
// answers "N" to a request for TLS (or GSS encryption), asks for the password in clear text
// once the startup message came, and keeps every byte the client sent.
class PasswordCatcher
{
public:
    PasswordCatcher()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 4) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PasswordCatcher()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    PasswordCatcher(const PasswordCatcher&) = delete;
    PasswordCatcher& operator=(const PasswordCatcher&) = delete;

    int port() const { return port_; }
    QByteArray received()
    {
        QMutexLocker locked(&mutex_);
        return received_;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                talk(client);
                ::close(client);
            }
        }
    }

    // `count` bytes from the client, fewer when it goes first.
    QByteArray take(int client, qsizetype count)
    {
        QByteArray taken;
        while (taken.size() < count && !stop_) {
            pollfd waiting{client, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t got =
                ::recv(client, buffer,
                       size_t(std::min<qsizetype>(sizeof buffer, count - taken.size())), 0);
            if (got <= 0)
                break;
            taken.append(buffer, got);
        }
        QMutexLocker locked(&mutex_);
        received_ += taken;
        return taken;
    }

    void talk(int client)
    {
        constexpr quint32 tlsRequest = 80877103, gssRequest = 80877104;
        for (;;) {
            const QByteArray head = take(client, 8);
            if (head.size() < 8)
                return;
            const quint32 length = qFromBigEndian<quint32>(head.constData());
            const quint32 code = qFromBigEndian<quint32>(head.constData() + 4);
            if (length == 8 && (code == tlsRequest || code == gssRequest)) {
                ::send(client, "N", 1, MSG_NOSIGNAL);
                continue;
            }
            if (length < 8 || length > 10000)
                return;
            take(client, length - 8);
            break;
        }
        // AuthenticationCleartextPassword; then the client's password message, whole.
        const char askForThePassword[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        ::send(client, askForThePassword, sizeof askForThePassword, MSG_NOSIGNAL);
        const QByteArray head = take(client, 5);
        if (head.size() == 5)
            take(client, qFromBigEndian<quint32>(head.constData() + 1) - 4);
    }

    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    QMutex mutex_;
    QByteArray received_;
    std::thread thread_;
};

// PGPASSFILE naming a file for the length of a test.
struct PasswordFileNamed {
    explicit PasswordFileNamed(const QString& path)
    {
        qputenv("PGPASSFILE", QFile::encodeName(path));
    }
    ~PasswordFileNamed() { qunsetenv("PGPASSFILE"); }
};

} // namespace

class TestVerifiedServer : public QObject
{
    Q_OBJECT

private slots:
    void passwordOnlyToAVerifiedServer_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no mode named") << "" << false;
        QTest::newRow("verify-full named") << "?sslmode=verify-full" << false;
        QTest::newRow("require named") << "?sslmode=require" << false;
        QTest::newRow("prefer, named by the admin") << "?sslmode=prefer" << true;
    }
    void passwordOnlyToAVerifiedServer()
    {
        QFETCH(QString, parameters);
        QFETCH(bool, sent);
        PasswordCatcher server;
        QVERIFY(server.port() > 0);
        QTemporaryDir folder;
        QFile passwords(folder.filePath("pgpass"));
        QVERIFY(passwords.open(QIODevice::WriteOnly));
        passwords.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        passwords.write(QString("127.0.0.1:%1:zr:pc01:").arg(server.port()).toUtf8() + password +
                        "\n");
        passwords.close();
        const PasswordFileNamed named(passwords.fileName());
        CommandLine line;
        line.run({"collect",
                  QString("postgresql://pc01@127.0.0.1:%1/zr").arg(server.port()) + parameters});
        QCOMPARE(line.status, int(ExitStatus::fileFailed));
        QCOMPARE(line.out.data(), QByteArray());
        QVERIFY(line.errors.data().startsWith("Collect not started: "));
        QVERIFY(!line.errors.data().contains(password));
        QCOMPARE(settledWire(line.reader, 0), QByteArray());
        QCOMPARE(server.received().contains(password), sent);
        // Refused at the request for TLS: no startup message, so not even the login's name.
        if (!sent)
            QVERIFY2(!server.received().contains("pc01"), server.received().toHex().constData());
    }
};

QTEST_GUILESS_MAIN(TestVerifiedServer)
#include "tst_verified_server.moc"
