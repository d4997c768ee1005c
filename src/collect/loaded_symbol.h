#pragma once

#include <QSqlDatabase>
#include <initializer_list>

// A function of a library that a Qt SQL driver has loaded already (libpq, SQLite), found by
// name without linking the program to it: null when the library or the function is not there.
void* loadedSymbol(const char* library, const char* name);

// The library's own connection behind a Qt SQL connection (a PGconn, a sqlite3), when the
// driver gives it under one of `typeNames`; null otherwise.
void* driverHandle(const QSqlDatabase& db, std::initializer_list<const char*> typeNames);
