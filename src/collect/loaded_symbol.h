#pragma once

// A function of a library that a Qt SQL driver has loaded already (libpq, SQLite), found by
// name without linking the program to it: null when the library or the function is not there.
void* loadedSymbol(const char* library, const char* name);
