/*
 * Picks the classes that serve one kind of database address and hands them over as one SqlEngine,
 * which owns them.
 */
#include "sql_engine.h"

#include "postgres_catalog.h"
#include "postgres_connection.h"
#include "postgres_dialect.h"
#include "postgres_writer.h"
#include "sqlite_catalog.h"
#include "sqlite_connection.h"
#include "sqlite_dialect.h"
#include "sqlite_writer.h"

SqlEngine engineFor(const CollectAddress::Address& address)
{
    SqlEngine engine;
    // A folder leaves all four pointers null, so a caller must test them before use.
    switch (address.kind) {
    case CollectAddress::Kind::Sqlite:
        engine.connection = std::make_unique<SqliteConnection>(address.path);
        engine.dialect = std::make_unique<SqliteDialect>();
        engine.catalog = std::make_unique<SqliteCatalog>(address.path);
        // Made after the connection, since it takes its busy time from that object.
        engine.writer = std::make_unique<SqliteWriter>(address.path, engine.connection->busyMs());
        break;
    case CollectAddress::Kind::Postgres:
        engine.connection = std::make_unique<PostgresConnection>(address.server);
        engine.dialect = std::make_unique<PostgresDialect>();
        engine.catalog = std::make_unique<PostgresCatalog>();
        engine.writer = std::make_unique<PostgresWriter>();
        break;
    case CollectAddress::Kind::Folder:
        break;
    }
    return engine;
}
