#pragma once

#include "collect_address.h"
#include "operations/collect_target.h"
#include "sql_engine.h"
#include "sql_session.h"

#include <QDate>
#include <QDateTime>

// A database that collects fill, SQLite or PostgreSQL through Qt SQL: the readers with their
// pointers, the records as bytes, and the runs. Checked before a byte goes to the reader: the
// tables are zr-reader's and the session may do what the commit needs. A commit that fails
// after the upload is tried once more, on a connection made anew when the server or something
// between ended the first. The new records and the moved pointer are one transaction; the
// pointer moves only if no other collect moved it since it was read.
class SqlTarget : public CollectTarget
{
public:
    // The address's text names the database in messages; `day`, `port` and this host go with
    // each record.
    SqlTarget(const CollectAddress::Address& address, const QDate& day, const QString& port);

    // The database reached and checked; its tables made where there are none and the role may.
    bool open() override;
    Hold tryHold() override { return Hold::Held; }
    std::optional<QList<CollectState::Reader>> pointers() override;
    Commit commit(const Move& move) override;
    bool startOver(const Move& move) override;
    std::optional<QByteArray> recordLines(const QDate& day) override;

    QString name() const override { return shown_; }
    QString where() const override { return where_; }
    QString problem() const override { return problem_; }

private:
    bool reach(SqlSession::Use use);
    bool check(SqlSession::Use use);
    bool checkTables(const SqlCatalog::Found& found, SqlSession::Use use);
    bool foreign(const SqlCatalog::Found& found);
    bool checkVersion();
    bool checkVersion(const QList<int>& versions);
    bool upgrade();
    bool readPointers();
    bool makeTables();
    SqlWriter::Run runRow(const QString& status, qint64 newRecords) const;
    bool fail(const QString& reason);
    bool failed() { return fail(engine_.connection->explained(session_)); }
    // How what the database holds of a commit differs from what it was sent, in words.
    QString differences(const SqlWriter::Held& held, const SqlWriter::Commit& commit) const;
    // A commit whose end was not seen: known by its key to have landed or not.
    Commit notCommitted(const SqlWriter::Commit& commit);
    std::optional<bool> landedByKey();
    bool startOverOnce(const Move& move);
    // Whether the reader's row of the last commit was retired (its reader cleared).
    bool retired();

    SqlEngine engine_;
    SqlSession session_;
    QString shown_; // as messages show it
    QString where_; // as given
    QDate day_;
    QString port_;
    QString host_;
    QDateTime started_;
    QString key_; // this collect's commit key
    SqlSession::Use use_ = SqlSession::Use::Collect;
    bool moved_ = false;    // the last startOverOnce found the pointer moved
    bool upgraded_ = false; // the tables were brought to this version just now
    // The pointers as last read, with their rows; the reader's row and pointer as the last
    // commit left them.
    QList<qint64> ids_;
    QList<CollectState::Reader> read_;
    qint64 newestReader_ = 0; // the newest row, retired ones among them
    // Those of open(), not yet given by pointers().
    bool readAtOpen_ = false;
    // The commit failed once, and is tried once more on pointers read anew.
    bool triedAgain_ = false;
    qint64 committedId_ = -1;
    CollectState::Reader committed_;
    QString problem_;
    QString reason_; // problem_'s words after the database's name
};
