#pragma once

#include <QString>
#include <QStringList>
#include <dlfcn.h>

namespace quillon {

// A function of a library opened with dlopen, or its name added to `missing`.
template <typename F> void TakeSymbol(void* library, F& function, const char* name, QStringList& missing)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function)
        missing << QString::fromLatin1(name);
}

} // namespace quillon
