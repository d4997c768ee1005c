// What collect's TARGET names: a folder, sqlite:PATH, or a PostgreSQL URI as libpq writes them,
// read into the driver's fields and options; a password is found wherever it stands, and no
// value of the URI can add a parameter of its own to the connection.
#include "collect/collect_address.h"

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
        QTest::newRow("a folder") << "/var/lib/zr" << int(Kind::Folder) << "/var/lib/zr|||||";
        QTest::newRow("a folder named like a scheme")
            << "postgresql:/not-a-uri" << int(Kind::Folder) << "postgresql:/not-a-uri|||||";
        QTest::newRow("sqlite") << "sqlite:/srv/zr.db" << int(Kind::Sqlite) << "/srv/zr.db|||||";
        QTest::newRow("user, host, port, database")
            << "postgresql://zr@db.example.org:5433/records" << int(Kind::Postgres)
            << "|db.example.org|5433|records|zr|";
        QTest::newRow("postgres:// too")
            << "postgres://db/records" << int(Kind::Postgres) << "|db|-1|records||";
        QTest::newRow("a socket folder as parameter")
            << "postgresql:///zr?host=/run/postgresql" << int(Kind::Postgres)
            << "|/run/postgresql|-1|zr||";
        QTest::newRow("a socket folder percent-encoded")
            << "postgresql://%2Frun%2Fpostgresql/zr" << int(Kind::Postgres)
            << "|/run/postgresql|-1|zr||";
        QTest::newRow("an IPv6 address") << "postgresql://[2001:db8::1]:5432/zr"
                                         << int(Kind::Postgres) << "|2001:db8::1|5432|zr||";
        QTest::newRow("several hosts, their ports as an option")
            << "postgresql://a:5432,b:5433/zr" << int(Kind::Postgres)
            << "|a,b|-1|zr||port='5432,5433'";
        QTest::newRow("other parameters as quoted options")
            << "postgresql://db/zr?sslmode=verify-full&connect_timeout=5" << int(Kind::Postgres)
            << "|db|-1|zr||sslmode='verify-full' connect_timeout='5'";
        // A value that tries to close its quote and add a parameter stays one value.
        QTest::newRow("a quote and a backslash stay inside the value")
            << "postgresql://db/zr?application_name=x%27%20host%3Devil%5C" << int(Kind::Postgres)
            << "|db|-1|zr||application_name='x\\' host=evil\\\\'";
        QTest::newRow("parameters override the main part")
            << "postgresql://zr@db:1/one?dbname=two&user=ann&port=7&host=other"
            << int(Kind::Postgres) << "|other|7|two|ann|";
    }
    void readsTheTarget()
    {
        QFETCH(QString, target);
        QFETCH(int, kind);
        QFETCH(QString, fields);
        const CollectAddress::Address address = CollectAddress::parse(target);
        QCOMPARE(address.problem, QString());
        QVERIFY(!address.holdsPassword);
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
        QTest::newRow("sqlite without a path")
            << "sqlite:" << false << "sqlite: needs the path of a database file";
    }
    void refusesWhatCannotBeUsed()
    {
        QFETCH(QString, target);
        QFETCH(bool, password);
        QFETCH(QString, problem);
        const CollectAddress::Address address = CollectAddress::parse(target);
        QCOMPARE(address.holdsPassword, password);
        QCOMPARE(address.problem, problem);
        QVERIFY(!CollectAddress::passwordRefusal().contains("s3cret"));
    }
};

QTEST_GUILESS_MAIN(TestCollectAddress)
#include "tst_collect_address.moc"
