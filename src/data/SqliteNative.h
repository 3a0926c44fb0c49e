#pragma once

#include "Database.h"

#include <sqlite3.h>

namespace quillon {

// The engine's own handle behind a connection to the local file, for the passes over millions of
// rows that go around Qt SQL's per-value cost; null on every other engine.
sqlite3* SqliteNativeHandle(const Database& db);
// Raises the connection's last error with the engine's own message.
[[noreturn]] void RaiseSqliteError(sqlite3* handle);

} // namespace quillon
