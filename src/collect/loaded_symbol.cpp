#include "loaded_symbol.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <dlfcn.h>

void* loadedSymbol(const char* library, const char* name)
{
    // RTLD_NOLOAD: only a library that is in the process already; the driver keeps it there.
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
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
