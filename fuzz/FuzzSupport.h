#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt's locale, text codecs and file engines want an application object; it is made once, before
// the first input, and kept for the whole run (reachable, so never reported as a leak).
#define QUILLON_FUZZ_INITIALIZE()                                                                                      \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                                       \
    {                                                                                                                  \
        static QCoreApplication* app = new QCoreApplication(*argc, *argv);                                             \
        (void)app;                                                                                                     \
        return 0;                                                                                                      \
    }

namespace quillon::fuzz {

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A property of the parser that failed: reported like a crash, so the input is kept.
[[noreturn]] inline void Broken(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

inline void Expect(bool holds, const char* what)
{
    if (!holds)
        Broken(what);
}

} // namespace quillon::fuzz
