// bench/run's exit status: 0 when every benchmark ran and succeeded, not 0 when one failed or
// none was found. The script runs from a copy of its folder, beside a stand-in for the build
// step and a build folder holding stand-in benchmarks and the other files a build leaves there.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace
{

bool writeFile(const QString& path, const QByteArray& text, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner);
}

} // namespace

class TestBenchRun : public QObject
{
    Q_OBJECT

private slots:
    // Each benchmark prints its name and exits with the status given.
    void exitStatus_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QByteArray>("figures");
        QTest::addColumn<QByteArray>("told"); // on stderr
        QTest::newRow("every benchmark ran")
            << QList<int>{0, 0, 0} << true << QByteArray("a\nb\nc\n") << QByteArray();
        QTest::newRow("the first failed: the others still ran")
            << QList<int>{1, 0, 0} << false << QByteArray("a\nb\nc\n")
            << QByteArray("Failed: bench_a (status 1)\n");
        QTest::newRow("two failed")
            << QList<int>{0, 2, 3} << false << QByteArray("a\nb\nc\n")
            << QByteArray("Failed: bench_b (status 2) bench_c (status 3)\n");
        QTest::newRow("none found")
            << QList<int>{} << false << QByteArray() << QByteArray("No benchmark found in ");
    }
    void exitStatus()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(bool, succeeds);
        QFETCH(QByteArray, figures);
        QFETCH(QByteArray, told);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        for (const char* folder : {"bench", "scripts", "build/bench"})
            QVERIFY(root.mkpath(folder));
        QVERIFY(QFile::copy(ZR_SOURCE_DIR "/bench/run", root.filePath("bench/run")));
        QVERIFY(writeFile(root.filePath("scripts/prepare"),
                          "build=\"$(cd \"$(dirname \"${BASH_SOURCE[0]}\")/..\" && pwd)/build\"\n",
                          false));
        // Besides each program, the folder of its generated sources, and a file that is not
        // a program: the glob finds them after the programs.
        for (int i = 0; i < statuses.size(); ++i) {
            const QString name = QStringLiteral("bench_%1").arg(QChar('a' + i));
            QVERIFY(writeFile(root.filePath("build/bench/" + name),
                              QStringLiteral("#!/bin/sh\necho %1\nexit %2\n")
                                  .arg(QChar('a' + i))
                                  .arg(statuses.at(i))
                                  .toLatin1(),
                              true));
            QVERIFY(root.mkpath("build/bench/" + name + "_autogen"));
        }
        QVERIFY(
            writeFile(root.filePath("build/bench/bench_support.txt"), "not a program\n", false));

        QProcess run;
        run.start(QStringLiteral("bash"), {root.filePath("bench/run")});
        QVERIFY(run.waitForFinished(30000));

        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode() == 0, succeeds);
        QCOMPARE(run.readAllStandardOutput(), figures);
        const QByteArray errors = run.readAllStandardError();
        QVERIFY2(told.isEmpty() ? errors.isEmpty() : errors.startsWith(told), errors.constData());
    }
};

QTEST_MAIN(TestBenchRun)
#include "tst_bench_run.moc"
