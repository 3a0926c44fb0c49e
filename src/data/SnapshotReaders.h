#pragma once

#include "Database.h"

#include <vector>

struct sqlite3;

namespace quillon {

// Connections of their own to the local file, so that a pass over millions of answers can read on
// the machine's other core while the program's own connection goes on with other work (writing the
// worksheet, reading the other half of the answers). Every one of them holds a read transaction
// that sees the same committed state until it is closed.
//
// There are none (count() == 0) where that cannot be had: another engine, a database without a
// file, a file not in WAL mode (a reader there would block the writer), a connection inside its own
// transaction (the readers would not see its changes), or another program holding the write lock.
// Callers then read on the program's connection as before.
class SnapshotReaders
{
public:
    SnapshotReaders(const Database& db, int count);
    ~SnapshotReaders();
    SnapshotReaders(const SnapshotReaders&) = delete;
    SnapshotReaders& operator=(const SnapshotReaders&) = delete;

    int count() const { return int(m_handles.size()); }
    // Off: none are opened, and every pass reads on the program's own connection, as where they
    // cannot be had (this is how the tests reach that path). On by default.
    static void setEnabled(bool enabled);
    // The engine's handle of reader `index`, for RowReader; use each from one thread at a time.
    sqlite3* handle(int index) const { return m_handles.at(size_t(index)); }

    // Ends their read transactions before the object goes: a snapshot still held keeps the
    // writer's commit from checkpointing the pages written after it.
    void close();

private:
    std::vector<sqlite3*> m_handles;
};

} // namespace quillon
