/*
 * Builds the SQL that makes an old-format database and fills it, as a list of statements for
 * SQLite or PostgreSQL. The caller gets text only and has to run it in list order on a database
 * without these tables, since later statements refer to earlier tables and to the row ids they
 * hand out.
 */
#pragma once

#include "operations/collect_state.h"
#include "reader_texts.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// zr-reader's tables as its version 1 made them (no commit keys, no retired readers), holding
// one collect of `records` from the simulated reader as it answers by default.
inline QStringList versionOneTables(bool sqlite, const QList<QByteArray>& records)
{
    // Both forms number rows from 1 in a new table, and the inserts below leave id out and count
    // on that.
    const QString id = sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "bigserial PRIMARY KEY";
    const QString bytes = sqlite ? "BLOB" : "bytea";
    const QString time = sqlite ? "TEXT" : "timestamptz";
    // Hex keeps quotes and zero bytes in a record from breaking the statement: "REC 1" becomes
    // X'5245432031' in SQLite and '\x5245432031'::bytea in PostgreSQL.
    auto literal = [sqlite](const QByteArray& value) {
        return sqlite ? "X'" + QString::fromLatin1(value.toHex()) + "'"
                      : "'\\x" + QString::fromLatin1(value.toHex()) + "'::bytea";
    };
    // zr_readers and zr_runs come before zr_records, whose foreign keys name them.
    QStringList statements{
        "CREATE TABLE zr_schema (version integer NOT NULL)",
        QString("CREATE TABLE zr_readers (id %1, taken bigint NOT NULL, digest %2 NOT NULL, "
                "identification %2 NOT NULL, identifiers %2 NOT NULL)")
            .arg(id, bytes),
        QString("CREATE TABLE zr_runs (id %1, host text NOT NULL, port text NOT NULL, started %2 "
                "NOT NULL, ended %2 NOT NULL, status text NOT NULL, new_records bigint NOT NULL)")
            .arg(id, time),
        QString("CREATE TABLE zr_records (id %1, reader bigint NOT NULL REFERENCES zr_readers "
                "(id), position bigint NOT NULL, record %2 NOT NULL, day text NOT NULL, taken_at "
                "%3 NOT NULL, host text NOT NULL, port text NOT NULL, run bigint NOT NULL "
                "REFERENCES zr_runs (id))")
            .arg(id, bytes, time),
        "CREATE INDEX zr_records_by_day ON zr_records (day, id)",
        "INSERT INTO zr_schema (version) VALUES (1)",
        QString("INSERT INTO zr_readers (taken, digest, identification, identifiers) VALUES "
                "(%1, %2, %3, %4)")
            .arg(records.size())
            .arg(literal(CollectState::recordsDigest(records, records.size())),
                 literal(ReaderTexts::identificationLine), literal("ID001ID002")),
        "INSERT INTO zr_runs (host, port, started, ended, status, new_records) VALUES ('old', "
        "'1', '2026-01-01 00:00:00+00', '2026-01-01 00:00:01+00', 'complete', " +
            QString::number(records.size()) + ")"};
    // Reader 1 and run 1 are the single rows inserted above; positions count from 1, so three
    // records get 1, 2 and 3. An empty list adds no rows here, but the reader and run rows remain,
    // with counts of 0.
    for (qsizetype i = 0; i < records.size(); ++i)
        statements << QString("INSERT INTO zr_records (reader, position, record, day, taken_at, "
                              "host, port, run) VALUES (1, %1, %2, '2026-01-01', "
                              "'2026-01-01 00:00:01+00', 'old', '1', 1)")
                          .arg(i + 1)
                          .arg(literal(records.at(i)));
    return statements;
}
