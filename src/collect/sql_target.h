#pragma once

#include "collect_address.h"
#include "operations/collect_target.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>

class QSqlError;

// A database that collects fill, SQLite or PostgreSQL through Qt SQL: the readers with their
// pointers, the records as bytes, and the runs. The new records and the moved pointer are one
// transaction; other collects wait for it (SQLite's write lock, a table lock in PostgreSQL),
// never for a whole upload.
class SqlTarget : public CollectTarget
{
public:
    // `shown` names the database in messages; `day`, `port` and this host go with each record.
    SqlTarget(const CollectAddress::Address& address, const QString& shown, const QDate& day,
              const QString& port);
    ~SqlTarget() override;
    SqlTarget(const SqlTarget&) = delete;
    SqlTarget& operator=(const SqlTarget&) = delete;

    // The driver loaded, the database reached, its schema made on first use or checked.
    bool open() override;
    Hold tryHold() override { return Hold::Held; }
    // Begins the transaction that commit() ends.
    std::optional<QList<CollectState::Reader>> pointers(const QString& failure) override;
    bool commit(const Move& move, const QString& failure) override;
    bool startOver(const Move& move, const QString& failure) override;

    QString name() const override { return shown_; }
    QString where() const override { return shown_; }
    QString problem() const override { return problem_; }

    // The day-file lines of the records taken (of one day, when `day` is valid), in the order
    // taken; nothing when the database cannot be read, with problem() saying why.
    std::optional<QByteArray> dayLines(const QDate& day);

    static constexpr int schemaVersion = 1;

    struct Dialect;

private:
    bool connect(const QString& action, bool readOnly);
    void disconnect();
    bool ensureSchema();
    bool checkVersion(const QString& refused);
    bool exec(const QString& statement, const QString& failure);
    bool fail(const QString& failure, const QString& reason);
    bool fail(const QString& failure, const QSqlError& error);
    bool rollback();
    qint64 insertRun(const Move& move, const QDateTime& now);

    CollectAddress::Address address_;
    QString shown_;
    QDate day_;
    QString port_;
    QString host_;
    QDateTime started_;
    QString connection_;
    const Dialect* dialect_ = nullptr;
    QList<qint64> ids_; // the readers' rows, in the order pointers() gave them
    QString problem_;
    bool busy_ = false; // the last failure was SQLite's refusal to wait for a lock
};
