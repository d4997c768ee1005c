#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <optional>

#include "wait_bound.h"

#include <functional>

class QSqlQuery;

// One connection to a database and the statements run on it, the last failure kept in words.
// Closing it ends a transaction under way without its commit.
class SqlSession
{
public:
    // What the connection is for: a collect writes, `records` only reads.
    enum class Use { Collect, Read };

    SqlSession();
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    // The driver loaded (Debian's `package` holds it), the connection made as `configure` sets
    // its parameters; values go in statements' text, as the driver's literals, where
    // `valuesInText`. False, with failure() saying why, when any of that fails.
    bool open(const QString& driver, const QString& package,
              const std::function<void(QSqlDatabase&)>& configure, bool valuesInText);
    void close();
    QSqlDatabase database() const;

    // One statement; its values bound in order.
    bool run(const QString& statement, const QVariantList& values = {});
    // The rows one statement gives; nothing when it fails.
    std::optional<QList<QVariantList>> rows(const QString& statement,
                                            const QVariantList& values = {});
    // The rows the last run() changed.
    int changed() const { return changed_; }
    // Ends the transaction under way without its commit.
    void rollback();
    // A failure of the session's own, in words, or the driver's.
    bool fail(const QString& reason);
    bool fail(const QSqlError& error);
    // Runs a query made on database() and prepared by the caller, keeping its failure.
    bool exec(QSqlQuery& query);
    // Runs such a query `count` times, `bind` (when given) binding its values for each, under one
    // bound.
    bool execEach(QSqlQuery& query, qsizetype count,
                  const std::function<void(QSqlQuery&, qsizetype)>& bind);

    QString failure() const { return failure_; }
    QSqlError error() const { return error_; }

    // Every statement from now on ends within `ms`, or at once on SIGTERM or SIGINT: `cut`
    // makes a statement under way return (see WaitWatch).
    void bound(int ms, std::function<void()> cut);
    // A statement was cut because a stop was asked for: nothing more should wait.
    bool stopped() const { return stopped_; }
    // A wait of the session's ended by a stop; false, as every failure.
    bool stop();

private:
    bool exec(QSqlQuery& query, const QString& statement, const QVariantList& values);
    std::optional<QList<QVariantList>> rowsOf(const QString& statement, const QVariantList& values);
    // False, with the failure in words, when the wait just ended was cut.
    bool notCut(WaitWatch& watch);

    QString connection_;
    QString failure_;
    QSqlError error_;
    int changed_ = 0;
    bool valuesInText_ = false;
    int boundMs_ = 0;
    std::function<void()> cut_;
    bool stopped_ = false;
};
