#include "SnapshotReaders.h"

#include "SqliteNative.h"

#include <sqlite3.h>

#include <atomic>

namespace quillon {

namespace {

bool run(sqlite3* h, const char* sql)
{
    return sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The connection's file is in WAL mode (a persistent property of the file).
bool inWalMode(sqlite3* h)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA journal_mode", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    bool wal = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        wal = mode && sqlite3_stricmp(mode, "wal") == 0;
    }
    sqlite3_finalize(stmt);
    return wal;
}

sqlite3* openReader(const char* path)
{
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(path, &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(h);
        return nullptr;
    }
    sqlite3_busy_timeout(h, 5000);
    return h;
}

// Opens the read transaction: in WAL mode the snapshot is taken by the first read inside it.
bool beginSnapshot(sqlite3* h)
{
    return run(h, "BEGIN") && run(h, "SELECT 1 FROM sqlite_schema LIMIT 1");
}

std::atomic<bool> enabled{true};

} // namespace

void SnapshotReaders::setEnabled(bool on)
{
    enabled = on;
}

SnapshotReaders::SnapshotReaders(const Database& db, int count)
{
    sqlite3* own = SqliteNativeHandle(db);
    if (!enabled || !own || count < 1 || db.inTransaction() || !sqlite3_get_autocommit(own))
        return;
    const char* path = sqlite3_db_filename(own, "main");
    if (!path || !*path)
        return; // a database in memory
    // With several readers, no program may commit between their snapshots: one more connection
    // holds the write lock while they take them. It waits only briefly for a running import: the
    // pass then reads on the program's own connection instead of waiting for it.
    sqlite3* gate = nullptr;
    if (count > 1) {
        if (sqlite3_open_v2(path, &gate, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(gate);
            return;
        }
        sqlite3_busy_timeout(gate, 200);
        if (!inWalMode(gate) || !run(gate, "BEGIN IMMEDIATE")) {
            sqlite3_close_v2(gate);
            return;
        }
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        sqlite3* h = openReader(path);
        if (!h) {
            ok = false;
            break;
        }
        m_handles.push_back(h);
        ok = (gate || inWalMode(h)) && beginSnapshot(h);
    }
    if (gate) {
        run(gate, "ROLLBACK");
        sqlite3_close_v2(gate);
    }
    if (!ok)
        close();
}

SnapshotReaders::~SnapshotReaders()
{
    close();
}

void SnapshotReaders::close()
{
    for (sqlite3* h : m_handles) {
        run(h, "ROLLBACK");
        sqlite3_close_v2(h);
    }
    m_handles.clear();
}

} // namespace quillon
