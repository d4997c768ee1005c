// A PC whose server certificate fails verification is told what it can tell: the certificate
// expired, is not valid yet by the PC's clock, is of another authority than the one it trusts,
// or is for another name. libpq says "certificate verify failed" for each; the collect looks at
// the certificate again, over a connection of its own, and says which. The words first, as a
// table; then each case against the test's own PostgreSQL server speaking TLS on the loopback
// address, with certificates made by openssl.
#include "collect/tls_failure.h"
#include "support/command_line.h"
#include "support/operation_checks.h"
#include "support/postgres_cluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace
{

using Errors = QList<QSslError::SslError>;

const QDateTime now(QDate(2027, 1, 5), QTime(5, 40), Qt::UTC);
const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime end(QDate(2027, 4, 6), QTime(0, 0), Qt::UTC);

// Certificates for the tests, made by openssl in a folder of their own: two authorities, and
// server certificates signed by the first for the dates and the name asked.
class Certificates
{
public:
    QString problem;

    Certificates()
    {
        for (const char* authority : {"ca", "other-ca"})
            run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-noenc", "-days", "30", "-subj", QString("/CN=zr test %1").arg(authority),
                 "-keyout", path(QString(authority) + ".key"), "-out",
                 path(QString(authority) + ".crt")});
        write("serial", "01\n");
        write("index.txt", "");
        write("ca.conf",
              QString("[ca]\ndefault_ca = test\n[test]\ndatabase = %1\n"
                      "new_certs_dir = %2\nserial = %3\ndefault_md = sha256\n"
                      "policy = anything\nunique_subject = no\n[anything]\ncommonName = supplied\n")
                  .arg(path("index.txt"), folder.path(), path("serial"))
                  .toUtf8());
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    // A key and a certificate for `name`, valid from `from` to `to` (openssl's YYMMDDHHMMSSZ
    // or YYYYMMDDHHMMSSZ); their files' base name.
    QString server(const QString& base, const QString& name, const QString& from, const QString& to)
    {
        run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc", "-subj",
             "/CN=" + name, "-keyout", path(base + ".key"), "-out", path(base + ".csr")});
        write(base + ".ext", ("subjectAltName=DNS:" + name + "\n").toUtf8());
        run({"ca", "-batch", "-notext", "-config", path("ca.conf"), "-cert", path("ca.crt"),
             "-keyfile", path("ca.key"), "-in", path(base + ".csr"), "-out", path(base + ".crt"),
             "-startdate", from, "-enddate", to, "-extfile", path(base + ".ext")});
        return path(base);
    }

private:
    void run(const QStringList& arguments)
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start("openssl", arguments);
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            problem += "openssl " + arguments.first() + ": " + openssl.readAll();
    }
    void write(const QString& name, const QByteArray& text)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            problem += "cannot write " + name;
    }

    QTemporaryDir folder;
};

// openssl's form of a time, a number of days from today.
QString daysFromNow(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(days).toString("yyyyMMddHHmmss'Z'");
}

} // namespace

class TestTlsFailure : public QObject
{
    Q_OBJECT

    Certificates certificates;

private slots:
    void initTestCase()
    {
        QVERIFY2(certificates.problem.isEmpty(), qPrintable(certificates.problem));
    }

    void toldInWords_data()
    {
        QTest::addColumn<Errors>("errors");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("told");
        const QStringList names{"db.example.org"};
        QTest::newRow("expired") << Errors{QSslError::CertificateExpired} << names
                                 << "the server's certificate expired on 2027-04-06 00:00:00 UTC, "
                                    "by this PC's clock (2027-01-05 05:40:00 UTC)";
        QTest::newRow("not valid yet")
            << Errors{QSslError::CertificateNotYetValid} << names
            << "the server's certificate is valid only from 2025-01-01 00:00:00 UTC, and this "
               "PC's clock says 2027-01-05 05:40:00 UTC: is the PC's clock behind?";
        QTest::newRow("another authority")
            << Errors{QSslError::UnableToGetLocalIssuerCertificate,
                      QSslError::UnableToVerifyFirstCertificate}
            << names
            << "the server's certificate is not of the authority in /etc/zr-reader/root.crt (it "
               "was signed by zr fleet CA)";
        QTest::newRow("self-signed") << Errors{QSslError::SelfSignedCertificate} << names
                                     << "the server's certificate is not of the authority in "
                                        "/etc/zr-reader/root.crt (it was signed by zr fleet CA)";
        QTest::newRow("another name")
            << Errors{QSslError::HostNameMismatch} << QStringList{"old.example.org", "10.0.0.1"}
            << "the server's certificate is for old.example.org, 10.0.0.1, not db.example.org";
        // The server's words are outside input: no control byte reaches the terminal.
        QTest::newRow("a name with an escape sequence")
            << Errors{QSslError::HostNameMismatch} << QStringList{"x\x1b[2Jy"}
            << "the server's certificate is for x\\x1B[2Jy, not db.example.org";
        QTest::newRow("expired and of another authority")
            << Errors{QSslError::CertificateExpired, QSslError::SelfSignedCertificate} << names
            << "the server's certificate expired on 2027-04-06 00:00:00 UTC, by this PC's clock "
               "(2027-01-05 05:40:00 UTC); it is not of the authority in /etc/zr-reader/root.crt "
               "(it was signed by zr fleet CA)";
        QTest::newRow("nothing that libpq did not say")
            << Errors{QSslError::CertificateRevoked} << names << "";
    }
    void toldInWords()
    {
        QFETCH(Errors, errors);
        QFETCH(QStringList, names);
        QFETCH(QString, told);
        TlsFailure::Found found;
        found.errors = errors;
        found.notBefore = start;
        found.notAfter = end;
        found.now = now;
        found.issuer = "zr fleet CA";
        found.names = names;
        found.host = "db.example.org";
        found.authority = "/etc/zr-reader/root.crt";
        QCOMPARE(TlsFailure::described(found), told);
    }

    // The collect against a server whose certificate fails as the row says: refused before a
    // byte goes to the reader, libpq's words and then what the PC found, where libpq does not
    // say it. A certificate the PC trusts, for the name asked, collects.
    void toldOfTheServer_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("told"); // what the refusal says; empty: it collects
        QTest::newRow("trusted") << daysFromNow(-1) << daysFromNow(30) << "ca"
                                 << "localhost"
                                 << "";
        QTest::newRow("expired")
            << daysFromNow(-30) << daysFromNow(-1) << "ca"
            << "localhost"
            << "certificate verify failed; the server's certificate expired on ";
        QTest::newRow("not valid yet by the PC's clock")
            << daysFromNow(1) << daysFromNow(30) << "ca"
            << "localhost"
            << "certificate verify failed; the server's certificate is valid only from ";
        QTest::newRow("another authority")
            << daysFromNow(-1) << daysFromNow(30) << "other-ca"
            << "localhost"
            << "certificate verify failed; the server's certificate is not of the authority in " +
                   certificates.path("other-ca.crt") + " (it was signed by zr test ca)";
        // libpq names this one itself, and nothing is added.
        QTest::newRow("another name")
            << daysFromNow(-1) << daysFromNow(30) << "ca"
            << "db.example.org"
            << "server certificate for \"localhost\" does not match host name \"db.example.org\"\n";
    }
    void toldOfTheServer()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, authority);
        QFETCH(QString, host);
        QFETCH(QString, told);
        const QString base = certificates.server(QTest::currentDataTag(), "localhost", from, to);
        QVERIFY2(certificates.problem.isEmpty(), qPrintable(certificates.problem));
        PostgresCluster server;
        server.alsoListenOnLoopback();
        server.useCertificate(base + ".crt", base + ".key");
        const QString started = server.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QString database = PostgresCluster::databaseOf(server.createDatabase());
        // No sslmode: verify-full.
        const QString target = QString("postgresql://postgres@%1:%2/%3?hostaddr=127.0.0.1&"
                                       "sslrootcert=%4")
                                   .arg(host)
                                   .arg(server.port())
                                   .arg(database, certificates.path(authority + ".crt"));
        CommandLine line;
        line.reader.setRecords({"REC A"});
        line.run({"collect", target});
        if (told.isEmpty()) {
            QVERIFY2(line.status == ExitStatus::done, line.errors.data().constData());
            return;
        }
        const QString errors = QString::fromUtf8(line.errors.data());
        QCOMPARE(line.status, int(ExitStatus::fileFailed));
        QVERIFY2(errors.startsWith("Collect not started: "), qPrintable(errors));
        QVERIFY2(errors.contains(told), qPrintable(errors));
        QCOMPARE(settledWire(line.reader, 0), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestTlsFailure)
#include "tst_tls_failure.moc"
