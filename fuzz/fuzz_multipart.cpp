// The service's multipart/form-data reader (uploads) and the header parameters it shares with the
// choice of a reply's content coding. The input is a Content-Type value, a line break, then the body.
#include "FuzzSupport.h"
#include "HttpServer.h"

using namespace quillon;
using namespace quillon::fuzz;
using namespace quillon::tools;

QUILLON_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Bytes(data, size);
    const qsizetype nl = input.indexOf('\n');
    const QByteArray contentType = nl < 0 ? input : input.left(nl);
    const QByteArray body = nl < 0 ? QByteArray() : input.mid(nl + 1);
    const std::optional<QList<FormPart>> parts = ParseMultipartForm(contentType, body);
    if (parts) {
        qsizetype total = 0;
        for (const FormPart& part : *parts) {
            Expect(body.contains(part.content), "a part's content is a piece of the body");
            total += part.content.size();
        }
        Expect(total <= body.size(), "the parts are no larger than the body");
    }
    const QByteArray coding = ChooseContentCoding(contentType);
    Expect(coding == "gzip" || coding == "deflate" || coding == "identity", "a coding the service can send");
    return 0;
}
