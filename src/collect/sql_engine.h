#pragma once

#include "collect_address.h"
#include "sql_catalog.h"
#include "sql_connection.h"
#include "sql_dialect.h"
#include "sql_writer.h"

#include <memory>

// One database engine, its four jobs apart: reaching it, its words, its catalog, its writes.
struct SqlEngine {
    std::unique_ptr<SqlConnection> connection;
    std::unique_ptr<SqlDialect> dialect;
    std::unique_ptr<SqlCatalog> catalog;
    std::unique_ptr<SqlWriter> writer;
};

// The engine of a database address; empty members for a folder.
SqlEngine engineFor(const CollectAddress::Address& address);
