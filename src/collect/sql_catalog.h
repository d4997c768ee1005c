#pragma once

#include "sql_session.h"
#include "sql_tables.h"

#include <QList>
#include <QString>
#include <optional>

// What one engine's catalog tells a session: where it finds zr-reader's tables and what it
// may do with them.
class SqlCatalog
{
public:
    using Use = SqlSession::Use;

    // The tables as the session finds them, in SqlTables::tables()'s order.
    struct Found {
        struct Table {
            bool found = false;
            bool isTable = false; // not a view or a sequence of that name
            QString place;        // as messages name it: "zr.zr_records"
            QList<SqlTables::FoundColumn> columns;
        };
        QList<Table> tables;
        QString searched;  // where the session looks for tables, in words
        QString elsewhere; // when none was found there: where such tables are instead
        bool mayCreate = false;
        QString createIn; // where tables made now would go
    };

    virtual ~SqlCatalog() = default;

    virtual std::optional<Found> find(SqlSession& session) const = 0;
    // What the session may not do that `use` needs, in words ("the role pc01 may not INSERT
    // into zr.zr_records"); empty when it may do all. Nothing when the question failed.
    virtual std::optional<QString> missingRights(SqlSession& session, Use use) const = 0;
};
