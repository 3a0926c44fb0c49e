// The service's HTTP layer: a request head, its body framing and the body itself (declared by length
// or in chunks), read as the connection reads them. The first byte of the input chooses how the
// rest arrives: in pieces of that many bytes (1 to 256), as a socket hands them over. Whatever the
// pieces, the outcome must be the one of reading everything at once.
#include "FuzzSupport.h"
#include "HttpServer.h"

using namespace quillon;
using namespace quillon::fuzz;
using namespace quillon::tools;

QUILLON_FUZZ_INITIALIZE()

namespace {

// Small enough that inputs of a few kilobytes reach the size limit.
constexpr qint64 kMaxBody = 1000;

struct Outcome
{
    HttpParse::State state = HttpParse::More;
    int status = 0;
    QString why;
    HttpRequest request;
    bool inBody = false;
};

Outcome Read(const QByteArray& stream, qsizetype piece)
{
    Outcome o;
    QByteArray in;
    HttpHeadReader head;
    HttpBodyReader body;
    for (qsizetype fed = 0; fed < stream.size(); fed += piece) {
        in += stream.mid(fed, piece);
        if (!o.inBody) {
            const HttpParse h = head.read(in, o.request);
            if (h.state == HttpParse::Refused) {
                o.state = h.state;
                o.status = h.status;
                o.why = h.why;
                return o;
            }
            if (h.state == HttpParse::More)
                continue;
            const HttpFraming framing = ReadBodyFraming(o.request, kMaxBody);
            if (framing.refusal.state == HttpParse::Refused) {
                o.state = HttpParse::Refused;
                o.status = framing.refusal.status;
                o.why = framing.refusal.why;
                return o;
            }
            Expect(framing.length >= 0 && framing.length <= kMaxBody, "a declared length within the limit");
            body = HttpBodyReader(framing, kMaxBody, head.headerLines());
            o.inBody = true;
        }
        qsizetype at = 0;
        const HttpParse b = body.read(in, at, &o.request.body);
        Expect(at >= 0 && at <= in.size(), "the body reader stays inside its input");
        Expect(body.bytesRead() == o.request.body.size(), "every byte counted is a byte of the body");
        Expect(o.request.body.size() <= kMaxBody, "the body stays within its limit");
        in.remove(0, at);
        if (b.state != HttpParse::More) {
            o.state = b.state;
            o.status = b.status;
            o.why = b.why;
            return o;
        }
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArray stream = Bytes(data + 1, size - 1);
    const Outcome whole = Read(stream, std::max<qsizetype>(stream.size(), 1));
    const Outcome pieces = Read(stream, piece);
    Expect(whole.state == pieces.state && whole.status == pieces.status && whole.why == pieces.why,
           "the same outcome whatever the pieces");
    Expect(whole.inBody == pieces.inBody, "the head ends at the same place whatever the pieces");
    Expect(whole.request.method == pieces.request.method && whole.request.path == pieces.request.path &&
               whole.request.headers == pieces.request.headers,
           "the same head whatever the pieces");
    if (whole.state == HttpParse::Done)
        Expect(whole.request.body == pieces.request.body, "the same body whatever the pieces");
    if (whole.state == HttpParse::Done || (whole.state == HttpParse::Refused && whole.inBody)) {
        Expect(!whole.request.method.isEmpty() && whole.request.path.startsWith(QLatin1Char('/')),
               "a head that was read has a method and a path");
        whole.request.header("content-type");
    }
    return 0;
}
