// The download reply as the client reads it: whatever the service (or anything answering in its
// place) sends must give a reply or a failure, never a fault.
#include "FuzzSupport.h"
#include "ReplyScanner.h"
#include "SyncDocuments.h"

using namespace quillon;
using namespace quillon::fuzz;

// Each check below goes through Expect, so any broken property aborts the run and the fuzzer keeps
// the input as it would a crash.
QUILLON_FUZZ_INITIALIZE()

namespace {

// Every record's answer offset and length must be non-negative, and answer() must give back
// exactly answerLength characters for each record in order.
void CheckRecords(const RecordList& records)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        const SyncRecord& r = records.at(i);
        Expect(r.answerLength >= 0 && r.answerAt >= 0, "a record's answer lies inside the list");
        Expect(records.answer(r).size() == r.answerLength, "a record's answer is whole");
    }
}

// QString's == counts a null and an empty string as equal, so nullness is compared as well; one
// reader giving "" where the other gives a null string is a difference.
bool SameText(const QString& a, const QString& b)
{
    return a == b && a.isNull() == b.isNull();
}

// Equal when both are absent, or both are present with the same text, nullness included.
bool SamePart(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.has_value() == b.has_value() && (!a || SameText(*a, *b));
}

// Records are paired by position. Answers are compared as text through each list's own answer(),
// never by answerAt or answerLength, so two lists that store their answers at different offsets
// still match.
bool SameRecords(const RecordList& a, const RecordList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const SyncRecord& x = a.at(i);
        const SyncRecord& y = b.at(i);
        if (x.respondent != y.respondent || x.question != y.question || x.choice != y.choice ||
            a.answer(x) != b.answer(y))
            return false;
    }
    return true;
}

// The quick scanner reads whatever it accepts as Qt's reader does, and leaves the rest to it.
bool SameReading(const ServiceReply& a, const ServiceReply& b)
{
    // The session counts are checked here, before the loop, so that at(i) on b stays in range.
    if (a.failure != b.failure || !SamePart(a.version, b.version) || !SamePart(a.error, b.error) ||
        !SamePart(a.dataFile, b.dataFile) || !SamePart(a.totalBytes, b.totalBytes) ||
        !SamePart(a.syncStamp, b.syncStamp) || a.sessions.size() != b.sessions.size())
        return false;
    for (qsizetype i = 0; i < a.sessions.size(); ++i) {
        const SessionInfo& x = a.sessions.at(i);
        const SessionInfo& y = b.sessions.at(i);
        // Every SessionInfo text field is compared with SameText, and then both record lists, so
        // the two readers must agree on nullness as well as content.
        if (!SameText(x.Id, y.Id) || !SameText(x.SerialNumber, y.SerialNumber) ||
            !SameText(x.Manufacturer, y.Manufacturer) || !SameText(x.Device_Model, y.Device_Model) ||
            !SameText(x.Android_Version, y.Android_Version) || !SameText(x.Android_Id, y.Android_Id) ||
            !SameText(x.Account, y.Account) || !SameText(x.Operator, y.Operator) || !SameText(x.Location, y.Location) ||
            !SameRecords(*x.responses, *y.responses) || !SameRecords(*x.complements, *y.complements))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Bytes(data, size);
    // ReadServiceReply is the quick scanner, and ReadServiceReplyWithQt is the reference it is
    // held to for every input, including ones that fail.
    const ServiceReply reply = ReadServiceReply(bytes);
    Expect(SameReading(reply, ReadServiceReplyWithQt(bytes)), "the reply reads as Qt's reader reads it");
    // A failed reply returns here, so the record checks below only run on replies that were read
    // without a failure.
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
