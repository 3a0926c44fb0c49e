// The import files Responses.xml and Complements.xml, which other programs write into the data
// folder: both kinds are read from every input.
#include "FuzzSupport.h"
#include "SyncDocuments.h"

#include <QBuffer>

using namespace quillon;
using namespace quillon::fuzz;

QUILLON_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Bytes(data, size);
    for (const QString& kind : {QStringLiteral("Responses"), QStringLiteral("Complements")}) {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        RecordList records;
        QString error;
        if (!ReadRecordFile(device, kind, records, &error)) {
            Expect(!error.isEmpty(), "a file that is refused has a message");
            continue;
        }
        for (qsizetype i = 0; i < records.size(); ++i)
            Expect(records.answer(records.at(i)).size() == records.at(i).answerLength, "a record's answer is whole");
    }
    return 0;
}
