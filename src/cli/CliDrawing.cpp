/*
 * Loads the drawing module with dlopen and keeps the table of functions its entry point returns,
 * so later calls and CliDrawingLoaded get the same pointer.
 */
#include "CliDrawing.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace quillon {

namespace {

// Stays null until a load succeeds; a failed load leaves it null, so the next call tries again.
const CliDrawing* g_loaded = nullptr;

} // namespace

const CliDrawing* LoadCliDrawing(QString* why)
{
    if (g_loaded)
        return g_loaded;
    // beside the program itself, wherever it was started from
    const QString module = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2) +
                           QStringLiteral("/quillon-cli-drawing.so");
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than while
    // drawing.
    void* library = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *why = QStringLiteral("the charts cannot be drawn: %1").arg(QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    using Entry = const CliDrawing* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "quillon_cli_drawing"));
    if (!entry) {
        *why = QStringLiteral("the charts cannot be drawn: %1 lacks quillon_cli_drawing").arg(module);
        return nullptr;
    }
    g_loaded = entry();
    return g_loaded;
}

const CliDrawing* CliDrawingLoaded()
{
    return g_loaded;
}

} // namespace quillon
