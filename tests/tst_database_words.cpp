// What zr-reader writes on standard error about a database is its own: the server's and its
// library's words follow ours marked as theirs, control characters escaped and cut short, and
// what libpq writes to standard error by itself goes nowhere unless it tells why a collect
// failed.
#include "support/collect_texts.h"
#include "support/postgres_cluster.h"
#include "support/program_run.h"
#include "support/target_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ReaderTexts;
using namespace CollectTexts;

class TestDatabaseWords : public QObject
{
    Q_OBJECT

    PostgresCluster postgres;
    QTemporaryDir scratch;

private slots:
    void initTestCase()
    {
        const QString problem = postgres.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A password file that others may read: libpq warns on standard error as it connects, and
    // leaves the file unread. The collect that connects all the same says nothing of it; one
    // that fails says it after its own words, marked as libpq's.
    void libraryWarningsKept()
    {
        const QString passwords = scratch.filePath("pgpass");
        QFile file(passwords);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("*:*:*:*:not-used\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther));
        ProgramOptions options;
        options.environment << "PGPASSFILE=" + passwords;
        SimulatedReader reader;
        reader.setRecords({"REC 1"});
        options.reader = &reader;

        const QString target = postgres.createDatabase();
        const ProgramRun fine = runZrReader({"collect", target}, options);
        QCOMPARE(fine.errors, QByteArray());
        QCOMPARE(fine.status, ExitStatus::done);

        const QString missing = postgres.uri("zr_not_there");
        const ProgramRun failed = runZrReader({"collect", missing}, options);
        QCOMPARE(failed.status, ExitStatus::fileFailed);
        QCOMPARE(failed.errors.count('\n'), 1);
        QVERIFY2(failed.errors.startsWith("Collect not started: " + missing.toUtf8() +
                                          ": PostgreSQL says: "),
                 failed.errors.constData());
        QVERIFY2(failed.errors.contains("; libpq says: WARNING: password file \"" +
                                        passwords.toUtf8() + "\" has group or world access"),
                 failed.errors.constData());
    }

    // A server's error that holds control characters and runs long, as a trigger can raise it.
    void serverWordsEscapedAndCut()
    {
        const QString target = postgres.createDatabase();
        SimulatedReader reader;
        reader.setRecords({});
        QCOMPARE(runZrReader({"collect", target}, onTheLine(reader)).status, ExitStatus::done);
        for (const QString& statement :
             {QString("CREATE FUNCTION zr_test_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                      "$$ BEGIN RAISE EXCEPTION '%', E'\\x1b]0;owned\\x07' || "
                      "repeat('x', 5000); END $$"),
              QString("CREATE TRIGGER zr_test BEFORE INSERT ON zr_records FOR EACH ROW "
                      "EXECUTE FUNCTION zr_test_refuse()")})
            QCOMPARE(rowsIn(target, statement), QList<QStringList>{});
        reader.setRecords({"REC 1"});
        const ProgramRun refused = runZrReader({"collect", target}, onTheLine(reader));
        QCOMPARE(refused.status, ExitStatus::fileFailed);
        const QByteArray errors = refused.errors;
        QVERIFY2(!errors.contains('\x1b') && !errors.contains('\x07'), errors.constData());
        QVERIFY2(errors.contains(": PostgreSQL says: ERROR: \\x1B]0;owned\\x07xxx"),
                 errors.constData());
        QVERIFY2(errors.contains("... ("), errors.constData());
        QVERIFY2(errors.size() < 1000, errors.constData());
    }
};

QTEST_GUILESS_MAIN(TestDatabaseWords)
#include "tst_database_words.moc"
