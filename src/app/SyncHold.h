#pragma once

#include "Synchronizer.h"

namespace quillon {

// Keeps the import jobs of a download waiting for as long as it lives, however the scope is left.
// An operation that lets window events run while it has a transaction open on the data module's
// connection holds one: a job run from those events would share the connection and its transaction
// (on the local file the job fails; on a server its START TRANSACTION commits the half-done work).
class SyncHold
{
public:
    explicit SyncHold(Synchronizer& sync) : m_sync(sync) { m_sync.hold(); }
    ~SyncHold() { m_sync.release(); }
    SyncHold(const SyncHold&) = delete;
    SyncHold& operator=(const SyncHold&) = delete;

private:
    Synchronizer& m_sync;
};

} // namespace quillon
