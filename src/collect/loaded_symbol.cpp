/*
 * Reaches the client library and raw connection behind a Qt SQL driver; each lookup that finds no
 * match gives null.
 */
#include "loaded_symbol.h"

#include <QSqlDriver>
#include <QVariant>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <dlfcn.h>

void* loadedSymbol(const char* library, const char* name)
{
    // RTLD_NOLOAD: only a library that is in the process already; the driver keeps it there.
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    // The dlclose below gives back only the reference dlopen added, so the driver's own keeps the
    // symbol valid.
    void* symbol = ::dlsym(handle, name);
    ::dlclose(handle);
    return symbol;
}

#else

void* loadedSymbol(const char*, const char*)
{
    return nullptr;
}

#endif

void* driverHandle(const QSqlDatabase& db, std::initializer_list<const char*> typeNames)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid())
        return nullptr;
    for (const char* name : typeNames) {
        // The variant stores a pointer, so constData() points to that pointer; the exact type name
        // is what makes the cast right.
        if (qstrcmp(handle.typeName(), name) == 0)
            return *static_cast<void* const*>(handle.constData());
    }
    return nullptr;
}
