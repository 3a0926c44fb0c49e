// The service's text/xml requests (download and delete), answered in a data folder that knows one
// web user and holds no sessions, so no input can change what a later one finds. Every answer must
// be a document the client reads without a failure.
#include "FuzzSupport.h"
#include "SyncDocuments.h"
#include "SyncService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quillon;
using namespace quillon::fuzz;
using namespace quillon::tools;

QUILLON_FUZZ_INITIALIZE()

namespace {

SyncService& Service()
{
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir();
        QFile users(d->filePath(QStringLiteral("users.txt")));
        if (!d->isValid() || !users.open(QIODevice::WriteOnly) || users.write("bob\tbob-pw\n") < 0)
            Broken("the data folder can be made");
        return d;
    }();
    static SyncService* service = new SyncService(dir->path());
    return *service;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<ReplyJob> job = Service().xmlRequest(Bytes(data, size));
    QByteArray reply;
    int steps = 0;
    while (!job->step(reply))
        Expect(++steps < 10000, "a reply is finished in a bounded number of steps");
    Expect(!job->failed(), "a reply without sessions is never broken off");
    job->logLine(true);
    const ServiceReply read = ReadServiceReply(reply);
    Expect(read.failure.isEmpty(), "the client reads every reply of the service");
    Expect(read.version.has_value() && read.syncStamp.has_value(), "every reply has its version and stamp");
    return 0;
}
