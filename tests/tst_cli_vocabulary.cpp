// zr-reader's bash completion and manual page against its command table, and the manual's
// METRICS against the figures the program writes: a command, option or series added to the
// code and forgotten in either, or left there after it went, fails here.
#include "cli/command_table.h"
#include "cli/metrics_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace
{

QString sourceFile(const QString& path)
{
    const QDir tests = QFileInfo(QStringLiteral(__FILE__)).absoluteDir();
    return QDir::cleanPath(tests.filePath(QStringLiteral("../") + path));
}

QString contents(const QString& path)
{
    QFile file(sourceFile(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

QStringList dashed(const QStringList& names)
{
    QStringList options;
    for (const QString& name : names)
        options << QStringLiteral("--") + name;
    return options;
}

QStringList sorted(QStringList words)
{
    words.sort();
    return words;
}

// The words of the completion's list `local NAME="..."` (it may run over several lines).
QStringList completionList(const QString& script, const QString& name)
{
    const QRegularExpression list(QStringLiteral("local %1=\"([^\"]*)\"").arg(name));
    const QRegularExpressionMatch match = list.match(script);
    if (!match.hasMatch())
        qFatal("the completion has no list %s", qPrintable(name));
    return match.captured(1).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The completion's options for each command: the rows `[command]="..."`.
QHash<QString, QStringList> completionCommandOptions(const QString& script)
{
    QHash<QString, QStringList> options;
    const QRegularExpression row(QStringLiteral("^\\s*\\[([a-z0-9-]+)\\]=\"([^\"]*)\"$"),
                                 QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match : row.globalMatch(script))
        options.insert(match.captured(1), match.captured(2).split(QLatin1Char(' ')));
    return options;
}

// A line of the manual as it reads: no font changes, no macro, no escaped dash, no quotes.
QString plainManLine(QString line)
{
    line.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    line.remove(QRegularExpression(QStringLiteral("^\\.[A-Z]+ ")));
    line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    line.remove(QLatin1Char('"'));
    return line.simplified();
}

// What each entry of the manual's section is about: the line after each ".TP".
QStringList manTerms(const QString& page, const QString& section)
{
    const QStringList lines = page.split(QLatin1Char('\n'));
    QStringList terms;
    bool inSection = false;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines.at(i).startsWith(QLatin1String(".SH ")))
            inSection = lines.at(i) == QStringLiteral(".SH ") + section;
        else if (inSection && lines.at(i) == QLatin1String(".TP"))
            terms << plainManLine(lines.at(i + 1));
    }
    return terms;
}

// The lines of the manual's section, as written.
QString manSection(const QString& page, const QString& section)
{
    const qsizetype start = page.indexOf(QStringLiteral("\n.SH ") + section + QLatin1Char('\n'));
    if (start < 0)
        qFatal("the manual has no section %s", qPrintable(section));
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}

// The series families a text in the Prometheus format describes.
QSet<QString> families(const QByteArray& text)
{
    QSet<QString> names;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("# HELP "))
            names << QString::fromLatin1(line.split(' ').value(2));
    }
    return names;
}

} // namespace

class TestCliVocabulary : public QObject
{
    Q_OBJECT

    const QString completion = contents(QStringLiteral("data/bash-completion/zr-reader"));
    const QString manual = contents(QStringLiteral("data/man/zr-reader.1"));

    static QStringList commandNames()
    {
        QStringList names;
        for (const CommandTable::CommandRow& row : CommandTable::commands())
            names << row.name;
        return names;
    }

    static QStringList optionNames(bool valuedOnly = false)
    {
        QStringList names;
        for (const CommandTable::OptionRow& row : CommandTable::options()) {
            if (!valuedOnly || row.takesValue)
                names << row.name;
        }
        return names;
    }

    // The program's own options: those the help lists under "Options:".
    static QStringList generalOptions()
    {
        QStringList names;
        for (const CommandTable::OptionRow& row : CommandTable::options()) {
            if (!row.help.isEmpty())
                names << row.name;
        }
        return names;
    }

private slots:
    void completionOffersTheCommands()
    {
        QCOMPARE(completionList(completion, QStringLiteral("commands")), commandNames());
    }

    void completionKnowsTheValuedAndGeneralOptions()
    {
        const QStringList valued = dashed(optionNames(true));
        QCOMPARE(completionList(completion, QStringLiteral("valued")), valued);
        QCOMPARE(completionList(completion, QStringLiteral("general")), dashed(generalOptions()));
        // Each value has its completion after its option ("--length)" and the like).
        for (const QString& option : valued) {
            const QRegularExpression branch(
                QStringLiteral("^\\s+[-a-z0-9 |]*%1[-a-z0-9 |]*\\)$")
                    .arg(QRegularExpression::escape(option) + QStringLiteral("\\b")),
                QRegularExpression::MultilineOption);
            QVERIFY2(branch.match(completion).hasMatch(), qPrintable(option));
        }
    }

    // After the command, the options it takes besides the program's own.
    void completionOffersEachCommandItsOptions()
    {
        const QHash<QString, QStringList> offered = completionCommandOptions(completion);
        QStringList known;
        for (const CommandTable::CommandRow& row : CommandTable::commands()) {
            QStringList own = row.options;
            for (const QString& general : generalOptions())
                own.removeAll(general);
            QCOMPARE(sorted(offered.value(row.name)), sorted(dashed(own)));
            known << row.name;
        }
        for (const QString& command : offered.keys())
            QVERIFY2(known.contains(command), qPrintable(command));
    }

    void completionNamesEveryOption()
    {
        QStringList named = completionList(completion, QStringLiteral("general"));
        for (const QStringList& options : completionCommandOptions(completion))
            named += options;
        for (const QString& option : dashed(optionNames()))
            QVERIFY2(named.contains(option), qPrintable(option));
    }

    void manualHasAnEntryForEachCommand()
    {
        QStringList entries;
        for (const QString& term : manTerms(manual, QStringLiteral("COMMANDS")))
            entries << term.section(QLatin1Char(' '), 0, 0);
        QCOMPARE(entries, commandNames());
    }

    void manualNamesEveryOptionInAnEntry()
    {
        const QString terms = (manTerms(manual, QStringLiteral("OPTIONS")) +
                               manTerms(manual, QStringLiteral("COMMANDS")))
                                  .join(QLatin1Char('\n'));
        for (const QString& option : dashed(optionNames())) {
            const QRegularExpression named(QRegularExpression::escape(option) +
                                           QStringLiteral("(?![-a-z0-9])"));
            QVERIFY2(named.match(terms).hasMatch(), qPrintable(option));
        }
    }

    // Every family that a collect or a check-clock may write, each figure known, and nothing
    // else, is named in METRICS.
    void manualNamesEveryMetricsFamily()
    {
        MetricsText::CollectFigures collect;
        collect.lastSuccessAt = QDateTime::currentDateTimeUtc();
        collect.recordsHeld = 3;
        collect.clockOffset = 0;
        collect.identification = "ZR READER V3.0";
        MetricsText::ClockCheckFigures clockCheck;
        clockCheck.clockOffset = 0;
        const QSet<QString> written = families(MetricsText::collectText(collect)) +
                                      families(MetricsText::clockCheckText(clockCheck));

        const QRegularExpression series(QStringLiteral("zr_reader_[a-z_]+"));
        QSet<QString> named;
        for (const QRegularExpressionMatch& match :
             series.globalMatch(manSection(manual, QStringLiteral("METRICS"))))
            named << match.captured();
        for (const QString& family : written)
            QVERIFY2(named.contains(family), qPrintable("METRICS does not name " + family));
        for (const QString& family : named)
            QVERIFY2(written.contains(family),
                     qPrintable("METRICS names " + family + ", which no run writes"));
    }

    // Every option that takes a value is read as itself: a command line using it with a good
    // value parses, and sets what the option names. An option added to the table needs a line
    // here, and a reading in the parser; one the parser does not read is refused, never taken
    // for another.
    void everyValuedOptionIsReadAsItself()
    {
        const QStringList setParams{"set-params", "--length", "7", "--yes"};
        const QHash<QString, QStringList> lines{
            {"port", {"--port", "2", "identify"}},
            {"tolerance", {"check-clock", "--tolerance", "5"}},
            {"metrics", {"collect", "/var/lib/zr", "--metrics", "/tmp/zr.prom"}},
            {"day", {"records", "/var/lib/zr", "--day", "2026-12-17"}},
            {"length", setParams},
            {"time-stamp", setParams + QStringList{"--time-stamp", "off"}},
            {"log-id1", setParams + QStringList{"--log-id1", "on"}},
            {"log-id2", setParams + QStringList{"--log-id2", "on"}},
        };
        for (const CommandTable::OptionRow& option : CommandTable::options()) {
            if (!option.takesValue)
                continue;
            QVERIFY2(lines.contains(option.name), qPrintable("no line uses --" + option.name));
            const ParsedArguments parsed = parseArguments(lines.value(option.name));
            QVERIFY2(parsed.request, qPrintable(option.name + ": " + parsed.error));
            const ReaderSettings::StorageParameters& set = parsed.request->parameters;
            const ReaderSettings::StorageParameters defaults;
            QCOMPARE(set.timeStamping, option.name == "time-stamp" ? false : defaults.timeStamping);
            QCOMPARE(set.logId1, option.name == "log-id1" ? true : defaults.logId1);
            QCOMPARE(set.logId2, option.name == "log-id2" ? true : defaults.logId2);
        }
    }
};

QTEST_GUILESS_MAIN(TestCliVocabulary)
#include "tst_cli_vocabulary.moc"
