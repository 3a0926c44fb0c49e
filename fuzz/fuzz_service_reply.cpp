// The download reply as the client reads it: whatever the service (or anything answering in its
// place) sends must give a reply or a failure, never a fault.
#include "FuzzSupport.h"
#include "SyncDocuments.h"

using namespace quillon;
using namespace quillon::fuzz;

QUILLON_FUZZ_INITIALIZE()

namespace {

void CheckRecords(const RecordList& records)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        const SyncRecord& r = records.at(i);
        Expect(r.answerLength >= 0 && r.answerAt >= 0, "a record's answer lies inside the list");
        Expect(records.answer(r).size() == r.answerLength, "a record's answer is whole");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ServiceReply reply = ReadServiceReply(Bytes(data, size));
    if (!reply.failure.isEmpty()) {
        Expect(reply.sessions.isEmpty() && !reply.error && !reply.dataFile && !reply.version && !reply.totalBytes &&
                   !reply.syncStamp,
               "a reply that failed carries nothing else");
        return 0;
    }
    for (const SessionInfo& session : reply.sessions) {
        CheckRecords(*session.responses);
        CheckRecords(*session.complements);
    }
    return 0;
}
