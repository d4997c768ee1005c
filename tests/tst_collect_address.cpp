// What collect's TARGET names: a folder, sqlite:PATH, or a PostgreSQL URI as libpq writes them,
// read into the driver's fields and options; a password is found wherever it stands, and no
// value of the URI can add a parameter of its own to the connection. A folder is a folder only
// when written as a path: any other word before a colon, and libpq's keyword=value form, are
// refused, as is a SQLite database that would keep nothing; no refusal repeats a password. A URI
// that may reach a server over the network asks for a verified server unless it names a mode.
#include "collect/collect_address.h"

#include <QRegularExpression>
#include <QTest>

using Kind = CollectAddress::Kind;

class TestCollectAddress : public QObject
{
    Q_OBJECT

private slots:
    void readsTheTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("kind");
        // path | host | port | database | user | options, each '|'-separated
        QTest::addColumn<QString>("fields");
        const QString verified = "sslmode='verify-full'";
        QTest::newRow("a folder") << "/var/lib/zr" << int(Kind::Folder) << "/var/lib/zr|||||";
        QTest::newRow("a relative folder") << "zr" << int(Kind::Folder) << "zr|||||";
        QTest::newRow("a folder named like a scheme, written as a path")
            << "./mysql://x" << int(Kind::Folder) << "./mysql://x|||||";
        QTest::newRow("a folder named like a keyword, written as a path")
            << "./host=db" << int(Kind::Folder) << "./host=db|||||";
        QTest::newRow("a folder with '=' past its first word")
            << "night run=2" << int(Kind::Folder) << "night run=2|||||";
        QTest::newRow("sqlite") << "sqlite:/srv/zr.db" << int(Kind::Sqlite) << "/srv/zr.db|||||";
        QTest::newRow("sqlite in capitals") << "SQLite:zr.db" << int(Kind::Sqlite) << "zr.db|||||";
        QTest::newRow("a SQLite URI to a file")
            << "sqlite:file:/srv/zr.db?mode=rw" << int(Kind::Sqlite)
            << "file:/srv/zr.db?mode=rw|||||";
        QTest::newRow("a SQLite URI naming the default vfs")
            << "sqlite:file:/srv/zr.db?vfs=unix" << int(Kind::Sqlite)
            << "file:/srv/zr.db?vfs=unix|||||";
        QTest::newRow("a URI in capitals")
            << "POSTGRESQL://db/zr" << int(Kind::Postgres) << "|db|-1|zr||" + verified;
        QTest::newRow("user, host, port, database")
            << "postgresql://zr@db.example.org:5433/records" << int(Kind::Postgres)
            << "|db.example.org|5433|records|zr|" + verified;
        QTest::newRow("postgres:// too")
            << "postgres://db/records" << int(Kind::Postgres) << "|db|-1|records||" + verified;
        QTest::newRow("a socket folder as parameter")
            << "postgresql:///zr?host=/run/postgresql" << int(Kind::Postgres)
            << "|/run/postgresql|-1|zr||";
        QTest::newRow("a socket folder percent-encoded")
            << "postgresql://%2Frun%2Fpostgresql/zr" << int(Kind::Postgres)
            << "|/run/postgresql|-1|zr||";
        QTest::newRow("an IPv6 address")
            << "postgresql://[2001:db8::1]:5432/zr" << int(Kind::Postgres)
            << "|2001:db8::1|5432|zr||" + verified;
        QTest::newRow("several hosts, their ports as an option")
            << "postgresql://a:5432,b:5433/zr" << int(Kind::Postgres)
            << "|a,b|-1|zr||port='5432,5433' " + verified;
        QTest::newRow("other parameters as quoted options")
            << "postgresql://db/zr?sslmode=verify-full&connect_timeout=5" << int(Kind::Postgres)
            << "|db|-1|zr||sslmode='verify-full' connect_timeout='5'";
        // A value that tries to close its quote and add a parameter stays one value.
        QTest::newRow("a quote and a backslash stay inside the value")
            << "postgresql://db/zr?application_name=x%27%20host%3Devil%5C" << int(Kind::Postgres)
            << "|db|-1|zr||application_name='x\\' host=evil\\\\' " + verified;
        QTest::newRow("parameters override the main part")
            << "postgresql://zr@db:1/one?dbname=two&user=ann&port=7&host=other"
            << int(Kind::Postgres) << "|other|7|two|ann|" + verified;
    }
    void readsTheTarget()
    {
        QFETCH(QString, target);
        QFETCH(int, kind);
        QFETCH(QString, fields);
        const CollectAddress::Address address = CollectAddress::parse(target);
        QVERIFY(!address.refused);
        QCOMPARE(address.text, target);
        QCOMPARE(int(address.kind), kind);
        const CollectAddress::Server& server = address.server;
        const QString read =
            QStringList{address.kind == Kind::Postgres ? QString() : address.path,
                        server.host,
                        address.kind == Kind::Postgres ? QString::number(server.port) : QString(),
                        server.database,
                        server.user,
                        server.options.join(' ')}
                .join('|');
        QCOMPARE(read, fields);
    }

    // A password goes only to a server that proved its name: a URI that may reach one over the
    // network asks for verify-full unless it names a mode itself; one whose every host is a
    // socket folder, where libpq uses no TLS, is left as written.
    void verifiedServerUnlessAModeIsNamed_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("mode"); // the sslmode option the driver gets; empty for none
        const QString verified = "sslmode='verify-full'";
        QTest::newRow("a server by name") << "postgresql://pc01@db.example.org/zr" << verified;
        QTest::newRow("a server by address") << "postgresql://192.0.2.10:5432/zr" << verified;
        QTest::newRow("a host parameter naming a server")
            << "postgresql:///zr?host=db.example.org" << verified;
        // PGHOST may name a server; on the default socket libpq ignores the mode.
        QTest::newRow("no host at all") << "postgresql:///zr" << verified;
        QTest::newRow("a socket folder, and hostaddr where libpq connects instead")
            << "postgresql:///zr?host=/run/postgresql&hostaddr=192.0.2.10" << verified;
        QTest::newRow("a socket folder among servers")
            << "postgresql://%2Frun%2Fpostgresql,db.example.org/zr" << verified;
        QTest::newRow("an empty host among socket folders")
            << "postgresql:///zr?host=/run/postgresql,,/tmp" << verified;
        QTest::newRow("a socket folder") << "postgresql:///zr?host=/run/postgresql"
                                         << "";
        QTest::newRow("socket folders alone") << "postgresql:///zr?host=/run/postgresql,/tmp"
                                              << "";
        QTest::newRow("an abstract socket") << "postgresql:///zr?host=@zr"
                                            << "";
        QTest::newRow("a weaker mode named by the admin")
            << "postgresql://db.example.org/zr?sslmode=require"
            << "sslmode='require'";
        QTest::newRow("no TLS, named by the admin")
            << "postgresql://db.example.org/zr?sslmode=disable"
            << "sslmode='disable'";
        QTest::newRow("a mode percent-encoded") << "postgresql://db.example.org/zr?ssl%6Dode=prefer"
                                                << "sslmode='prefer'";
        QTest::newRow("verify-ca named") << "postgresql://192.0.2.10/zr?sslmode=verify-ca"
                                         << "sslmode='verify-ca'";
    }
    void verifiedServerUnlessAModeIsNamed()
    {
        QFETCH(QString, target);
        QFETCH(QString, mode);
        const CollectAddress::Address address = CollectAddress::parse(target);
        QVERIFY(!address.refused);
        const QStringList modes = address.server.options.filter(QRegularExpression("^sslmode="));
        QCOMPARE(modes, mode.isEmpty() ? QStringList() : QStringList{mode});
    }

    void refusesWhatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a password after the user") << "postgresql://zr:s3cret@db/zr" << true << "";
        QTest::newRow("an empty password") << "postgresql://zr:@db/zr" << true << "";
        QTest::newRow("a password parameter") << "postgresql://db/zr?password=s3cret" << true << "";
        QTest::newRow("a password parameter percent-encoded")
            << "postgresql://db/zr?pass%77ord=s3cret" << true << "";
        QTest::newRow("a client key's password")
            << "postgresql://db/zr?sslpassword=s3cret" << true << "";
        QTest::newRow("a port that is no number")
            << "postgresql://db:x/zr" << false << "the port is not a number from 1 to 65535";
        QTest::newRow("a port out of range")
            << "postgresql://db:70000/zr" << false << "the port is not a number from 1 to 65535";
        QTest::newRow("a parameter without a value")
            << "postgresql://db/zr?sslmode" << false << "a parameter is not keyword=value";
        QTest::newRow("a keyword that is no keyword")
            << "postgresql://db/zr?ssl%20mode=x" << false << "a parameter is not keyword=value";
        // Qt's driver turns every ';' of its options into a space, quoted or not.
        QTest::newRow("a ';' in a value") << "postgresql://db/zr?application_name=a;b" << false
                                          << "the value of application_name holds a ';'";
    }
    void refusesWhatCannotBeUsed()
    {
        QFETCH(QString, target);
        QFETCH(bool, password);
        QFETCH(QString, problem);
        const CollectAddress::Address address = CollectAddress::parse(target);
        QVERIFY(address.refused);
        // A password is wrong usage; a part that cannot be read is the target's failure.
        QCOMPARE(address.refused->usage, password);
        QCOMPARE(address.refused->reason, password
                                              ? CollectAddress::passwordRefusal()
                                              : "the PostgreSQL URI cannot be used: " + problem);
        QVERIFY(!CollectAddress::passwordRefusal().contains("s3cret"));
    }

    // Text that names no target this program takes is wrong usage, told in words that repeat
    // nothing of it but a scheme's name: a password in it is never shown.
    void refusesWhatNamesNoTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("refusal");
        const QString asFolder = " (a folder whose name begins so is written ./NAME)";
        const QString unknown = "'%1:' is no target this program takes: a folder, sqlite:PATH, "
                                "postgresql:// or postgres://" +
                                asFolder;
        const QString keywords = "libpq's keyword=value form is not taken: write the database as "
                                 "a URI, postgresql://USER@HOST:PORT/DATABASE?PARAMETER=VALUE, "
                                 "with no password in it" +
                                 asFolder;
        const QString keepsNothing = "a SQLite database in memory, or with no file, keeps nothing "
                                     "once the collect ends: give the path of a database file";
        QTest::newRow("a scheme misspelled") << "postgresq://db/zr" << unknown.arg("postgresq");
        QTest::newRow("another database") << "mysql://zr:s3cret@db/zr" << unknown.arg("mysql");
        QTest::newRow("a web address") << "https://db.example.org/zr" << unknown.arg("https");
        QTest::newRow("a file URI") << "file:///var/lib/zr" << unknown.arg("file");
        QTest::newRow("a known scheme without its slashes")
            << "postgresql:/not-a-uri"
            << "a PostgreSQL URI begins with postgresql://" + asFolder;
        QTest::newRow("keyword=value") << "host=/run/postgresql dbname=zr" << keywords;
        QTest::newRow("keyword=value with a password")
            << "host=db dbname=zr user=zr password=s3cret" << keywords;
        QTest::newRow("keyword = value, blanks around") << "  dbname = zr" << keywords;
        QTest::newRow("sqlite without a path") << "sqlite:"
                                               << "sqlite: needs the path of a database file";
        QTest::newRow("sqlite in memory") << "sqlite::memory:" << keepsNothing;
        QTest::newRow("a SQLite URI in memory") << "sqlite:file::memory:" << keepsNothing;
        QTest::newRow("a SQLite URI of a shared memory database")
            << "sqlite:file:records?mode=memory&cache=shared" << keepsNothing;
        QTest::newRow("a SQLite URI on the memory file system")
            << "sqlite:file:/records.db?vfs=memdb" << keepsNothing;
        QTest::newRow("a SQLite URI with no path") << "sqlite:file:?mode=rwc" << keepsNothing;
        QTest::newRow("a SQLite URI with its host alone")
            << "sqlite:file://localhost" << keepsNothing;
        const QString otherLayer = "a SQLite URI may name no vfs but the default (unix): "
                                   "collects into one database keep apart by its locks";
        QTest::newRow("a SQLite URI with dot-file locks")
            << "sqlite:file:/var/lib/zr/records.db?vfs=unix-dotfile" << otherLayer;
        QTest::newRow("a SQLite URI with no locks")
            << "sqlite:file:records.db?vfs=unix-none" << otherLayer;
    }
    void refusesWhatNamesNoTarget()
    {
        QFETCH(QString, target);
        QFETCH(QString, refusal);
        const std::optional<CollectAddress::Refusal> refused =
            CollectAddress::parse(target).refused;
        QVERIFY(refused && refused->usage);
        QCOMPARE(refused->reason, refusal);
        QVERIFY(!refusal.contains("s3cret"));
    }

    // The file SQLite opens for a target's path, for the checks made on it before it opens.
    void sqliteFileOfThePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file");
        QTest::newRow("a plain path") << "/srv/zr.db"
                                      << "/srv/zr.db";
        QTest::newRow("a URI, its parameters left out") << "file:/srv/zr.db?mode=ro"
                                                        << "/srv/zr.db";
        QTest::newRow("a URI with an empty host") << "file:///srv/zr.db"
                                                  << "/srv/zr.db";
        // %20 becomes a blank and the part from '#' on is dropped, while the path stays relative.
        QTest::newRow("a URI percent-encoded") << "file:night%20run.db#part"
                                               << "night run.db";
        // SQLite knows its URIs by a lower-case "file:", so this is a plain file name, colon
        // included. The target's own "sqlite:" is taken in any case.
        QTest::newRow("FILE: is no URI to SQLite") << "FILE:zr.db"
                                                   << "FILE:zr.db";
    }
    void sqliteFileOfThePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, file);
        QCOMPARE(CollectAddress::sqliteFile(path), file);
        // Beside the database SQLite may keep a rollback journal, a write-ahead log and its shared
        // memory. Their suffixes follow the decoded file name, not the URI. The outer parentheses
        // keep the list's commas from splitting the macro's arguments.
        QCOMPARE(CollectAddress::sqliteFiles(path),
                 (QStringList{file, file + "-journal", file + "-wal", file + "-shm"}));
    }
};

// A core application is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCollectAddress)
#include "tst_collect_address.moc"
