/*
 * Tests the HTTP transport against a loopback server whose handler shapes each answer: status,
 * headers, body, delay, piece size and announced length. The tests cover the request headers and
 * multipart upload, charset decoding, and gzip and deflate unpacking against an independent
 * encoder. They also cover read time-outs measured between bytes, the global reply size limit, how
 * error statuses are handled, user aborts across nested waits, failure texts in both program
 * languages, byte-size formatting and HTTPS certificate checks. PostXmlRequest and PostDataFile
 * return reply text, with a failure folded into an Error element. PostXml and PostFile return an
 * HttpResult. The size limit, the abort flag, the language and the default TLS configuration are
 * global, so each test sets them back.
 */
#include "SyncFixture.h"
#include "SyncTransport.h"

#include <QLocale>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <array>

using namespace quillon;
using namespace quillon::test;

namespace {

// Gives each test a temporary home folder and a running loopback server; the test fails before its
// body runs if the server cannot start.
class TransportTest : public TestHome
{
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        ASSERT_TRUE(server.start());
    }
    LoopbackHttpServer server;
};

// Reads a reply text as a service reply and returns its Error element. When the reply has none, it
// returns a marker holding the parse failure, so a wrong expectation shows what came back.
QString errorOf(const QString& reply)
{
    const ServiceReply r = ReadServiceReply(reply);
    return r.error.value_or(QStringLiteral("<no error: %1>").arg(r.failure));
}

// The server records each request it receives, so the method, path, headers and body the client
// sent can be checked afterwards.
TEST_F(TransportTest, PostXmlSendsTheBodyWithTheHeadersAndReturnsTheReply)
{
    server.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml; charset=utf-8", ServiceReplyXml("<DataFile>Ação</DataFile>"), 0};
    };
    const QString reply = PostXmlRequest(server.url(), QStringLiteral("<Survey/>"), QStringLiteral("text/xml"));
    ASSERT_EQ(server.requests.size(), 1);
    const HttpRequest& r = server.requests.first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/Quillon/websync.asp");
    EXPECT_EQ(r.header("accept"), "*/*");
    EXPECT_EQ(r.header("accept-encoding"), "gzip, deflate, identity");
    EXPECT_EQ(r.header("content-type"), "text/xml");
    EXPECT_EQ(r.header("connection").toLower(), "keep-alive");
    EXPECT_EQ(r.body, "<Survey/>");
    EXPECT_EQ(ReadServiceReply(reply).dataFile.value_or(QString()), QStringLiteral("Ação"));
}

// The body is not UTF-8, so only a decoder that follows the declared ISO-8859-1 charset yields
// "Ação".
TEST_F(TransportTest, ARepliesDeclaredCharsetDecodesIt)
{
    server.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml; charset=ISO-8859-1",
                          QByteArray("<S><DataFile>A\xE7\xE3o</DataFile></S>"), 0};
    };
    // replyBytes gives the reply in a form ReadServiceReply accepts, so the charset handling is
    // checked through the same reader the synchronizer uses.
    const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(ReadServiceReply(r.replyBytes()).dataFile.value_or(QString()), QStringLiteral("Ação"));
}

// PostDataFile sends the credentials as plain form fields and the file as a third part, so the
// password's quote has to arrive unchanged in the field content.
TEST_F(TransportTest, PostDataFileSendsTheThreeFormParts)
{
    const QString path = home() + QStringLiteral("/Choices.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><Survey/>");
    f.close();
    server.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>Choices.xml</DataFile>"), 0};
    };
    const QString reply =
        PostDataFile(server.url(), QStringLiteral("ana"), QStringLiteral("pw\"1"), QStringLiteral("text/xml"), path);
    EXPECT_EQ(ReadServiceReply(reply).dataFile.value_or(QString()), QStringLiteral("Choices.xml"));
    ASSERT_EQ(server.requests.size(), 1);
    const HttpRequest& r = server.requests.first();
    EXPECT_TRUE(r.header("content-type").startsWith("multipart/form-data; boundary="))
        << r.header("content-type").data();
    EXPECT_EQ(r.header("content-encoding"), "multipart/form-data");
    EXPECT_EQ(r.header("accept"), "*/*");
    EXPECT_EQ(r.header("accept-encoding"), "gzip, deflate, identity");
    const auto parts = r.parts();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].name, "Username");
    EXPECT_EQ(parts[0].content, "ana");
    EXPECT_EQ(parts[0].headerLines.size(), 1) << "a form field carries only its disposition";
    EXPECT_EQ(parts[1].name, "Password");
    EXPECT_EQ(parts[1].content, "pw\"1");
    EXPECT_EQ(parts[2].name, "DataFile");
    EXPECT_EQ(QString::fromUtf8(parts[2].fileName), path) << "the whole local path is the file name";
    EXPECT_TRUE(parts[2].headerLines.contains("Content-Type: text/xml"));
    EXPECT_EQ(parts[2].content, "<?xml version=\"1.0\"?><Survey/>");
}

// Each way a request can fail comes back as an ordinary reply document, so callers read failures
// through the same path as answers.
TEST_F(TransportTest, FailuresBecomeErrorReplies)
{
    // a port nobody listens on
    quint16 closed = 0;
    {
        // Listening on port 0 gets a free port from the system. Leaving the block closes the
        // listener, so connecting to that port is refused.
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        closed = s.serverPort();
    }
    const QString down = QStringLiteral("http://127.0.0.1:%1/Quillon/websync.asp").arg(closed);
    EXPECT_EQ(errorOf(PostXmlRequest(down, QStringLiteral("<x/>"), QStringLiteral("text/xml"))),
              QStringLiteral("Connection refused."));

    server.handler = [](const HttpRequest&) { return HttpAnswer{404, "Not Found", "text/html", "<h1>gone</h1>", 0}; };
    // A status other than 2xx turns into its status line as the error text, and the HTML body is
    // not used.
    EXPECT_EQ(errorOf(PostXmlRequest(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"))),
              QStringLiteral("HTTP/1.1 404 Not Found"));

    // a file that does not exist: an error reply, and nothing is sent
    const int before = int(server.requests.size());
    const QString missing = PostDataFile(server.url(), QStringLiteral("a"), QStringLiteral("b"),
                                         QStringLiteral("text/xml"), home() + QStringLiteral("/none.xml"));
    EXPECT_TRUE(errorOf(missing).contains(QLatin1String("none.xml"))) << missing.toStdString();
    // The missing file is found before any connection is made, so the server's request count does
    // not change.
    EXPECT_EQ(server.requests.size(), before);
}

TEST_F(TransportTest, AReplyAfterTheReadTimeOutIsAnErrorWhileTheEventLoopRuns)
{
    // The answer is delayed 6000 ms, longer than the read time-out, so the client gives up first.
    server.handler = [](const HttpRequest&) { return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(""), 6000}; };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Ticks every 100 ms; they only count while the client keeps processing events during its
    // wait.
    ticker.start(100);
    const QString reply = PostXmlRequest(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    EXPECT_EQ(errorOf(reply), QStringLiteral("Read timed out."));
    // the window would have gone on painting all the while
    EXPECT_GE(ticks, 20);
}

// ---- compressed replies, built here with Qt's own zlib so the client's unpacking is checked
// against an encoder it does not share code with

QByteArray zlibStream(const QByteArray& data)
{
    return qCompress(data).mid(4); // qCompress puts the length in front of a zlib stream
}

// Builds a bare deflate stream by cutting the zlib header and trailer off a zlib stream.
QByteArray rawDeflate(const QByteArray& data)
{
    if (data.isEmpty())
        return QByteArray("\x03\x00", 2); // one empty final block; qCompress gives no stream for nothing
    const QByteArray z = zlibStream(data);
    return z.mid(2, z.size() - 6); // without the zlib header and its Adler-32
}

// The standard table-driven CRC-32 that a gzip trailer holds. The 256-entry table is built once,
// on the first call, by the static lambda.
quint32 crc32Of(const QByteArray& data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The running value starts with all bits set and is inverted at the end, as the gzip trailer
    // expects.
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data)
        c = table[(c ^ uchar(ch)) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// One gzip member: a fixed ten-byte header, the raw deflate data, then the CRC-32 and the input
// length, each as four bytes, lowest byte first.
QByteArray gzip(const QByteArray& data)
{
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += rawDeflate(data);
    // The length is stored modulo 2^32. For the 64 MB input in the limit test it still fits, so
    // 67108864 is written as is.
    for (const quint32 v : {crc32Of(data), quint32(data.size())})
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xff);
    return out;
}

// A download reply of the size users have: one element per answer.
QByteArray downloadReply(int answers)
{
    // Forty questions per respondent: answer 85 goes to respondent 2, question 5. Each answer
    // holds multi-byte UTF-8, so a split in the middle of a character on the way in would show.
    QByteArray children;
    for (int i = 0; i < answers; ++i)
        children += "<Responses><Respondent>" + QByteArray::number(i / 40) + "</Respondent><Question>" +
                    QByteArray::number(i % 40) + "</Question><Answer>Resposta n\xC2\xBA " + QByteArray::number(i) +
                    " a\xC3\xA7\xC3\xA3o</Answer></Responses>";
    return ServiceReplyXml(children);
}

// Each case sends a body in a given encoding and piece size. The client's unpacked body must equal
// the plain XML byte for byte, whether it arrives as one block, in 4 kB pieces or one byte at a
// time.
TEST_F(TransportTest, CompressedRepliesAreUnpackedAsTheyArrive)
{
    const QByteArray small = ServiceReplyXml("<DataFile>Ação</DataFile>");
    const QByteArray large = downloadReply(20000); // about 2 MB
    const struct
    {
        const char* encoding;
        QByteArray plain;
        QByteArray sent;
        qsizetype pieceSize;
    } cases[] = {
        {"gzip", large, gzip(large), 4096},
        {"x-gzip", small, gzip(small), 0},
        {"GZIP", small, gzip(small), 1}, // even the first header bytes come one at a time
        {"deflate", large, zlibStream(large), 4096},
        {"deflate", large, rawDeflate(large), 4096}, // the bare deflate data some servers send
        {"deflate", small, zlibStream(small), 1},
        {"deflate", small, rawDeflate(small), 1},
        {"identity", large, large, 65536},
        {"gzip", small + large, gzip(small) + gzip(large), 4096}, // gzip members one after another
        {"gzip", QByteArray(), gzip(QByteArray()), 0},
    };
    for (const auto& c : cases) {
        // c is captured by reference; that works because the handler is only called during the
        // request made in the same loop pass.
        server.handler = [&c](const HttpRequest&) {
            HttpAnswer a{200, "OK", "text/xml; charset=utf-8", c.sent, 0};
            a.headers = {"Content-Encoding: " + QByteArray(c.encoding)};
            a.pieceSize = c.pieceSize;
            return a;
        };
        const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
        ASSERT_TRUE(r.ok) << c.encoding << " " << c.sent.size() << ": " << r.failure.toStdString();
        // The sizes are compared first, so a mismatch reports lengths instead of printing
        // megabytes of body.
        EXPECT_EQ(r.body.size(), c.plain.size()) << c.encoding << " " << c.sent.size();
        EXPECT_TRUE(r.body == c.plain) << c.encoding << " " << c.sent.size();
    }
}

// The reference service picks the best encoding the client names; it would take Brotli first and
// send it at a level so slow that the first byte comes after the read time-out.
TEST_F(TransportTest, AServiceThatPrefersBrotliAnswersInAnEncodingTheClientReads)
{
    const QByteArray xml = downloadReply(5000);
    server.handler = [&xml](const HttpRequest& r) {
        const QByteArray accepted = r.header("accept-encoding");
        HttpAnswer a{200, "OK", "text/xml; charset=utf-8", xml, 0};
        // Serves whichever encoding the client names in its Accept-Encoding header: Brotli if
        // listed, otherwise gzip, otherwise plain XML.
        if (accepted.contains("br")) {
            a.headers = {"Content-Encoding: br"};
            a.body = "\x1b\x00\x00"; // what matters is that the client could not read it
        } else if (accepted.contains("gzip")) {
            a.headers = {"Content-Encoding: gzip"};
            a.body = gzip(xml);
        }
        return a;
    };
    const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // A matching body shows the client did not ask for Brotli and read whatever the server chose
    // in its place.
    EXPECT_TRUE(r.body == xml);
    EXPECT_EQ(ReadServiceReply(r.replyBytes()).failure, QString());
}

TEST_F(TransportTest, BrokenOrUnknownEncodingsAreFailures)
{
    const QByteArray xml = downloadReply(2000);
    QByteArray flipped = gzip(xml);
    // Flipping bits in a middle byte corrupts the deflate data or breaks the CRC check, and either
    // one must be reported as damage.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
    const QByteArray damaged = QStringLiteral("The reply's compressed data is damaged.").toUtf8();
    const struct
    {
        QByteArray encoding;
        QByteArray sent;
        QByteArray failure;
    } cases[] = {
        {"br", "\x1b\x00\x00", "The reply uses the encoding \"br\", which this program does not read."},
        {"gzip, br", gzip(xml), "The reply uses the encoding \"gzip, br\", which this program does not read."},
        {"gzip", gzip(xml).chopped(100), damaged}, // cut short
        {"gzip", flipped, damaged},
        {"gzip", xml, damaged},       // says gzip, is not
        {"deflate", "\x78", damaged}, // a single byte is no stream
    };
    for (const auto& c : cases) {
        server.handler = [&c](const HttpRequest&) {
            HttpAnswer a{200, "OK", "text/xml", c.sent, 0};
            a.headers = {"Content-Encoding: " + c.encoding};
            return a;
        };
        const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
        EXPECT_FALSE(r.ok) << c.encoding.data();
        EXPECT_EQ(r.failure, QString::fromUtf8(c.failure)) << c.encoding.data() << " " << c.sent.size();
        // A failed unpacking keeps none of the partial output.
        EXPECT_TRUE(r.body.isEmpty());
    }
}

// The time-out is for the silence between bytes: a long reply that keeps coming is never cut.
TEST_F(TransportTest, ALongReplyThatKeepsArrivingNeverTimesOut)
{
    // 500000 answers of about 100 bytes each make the body just over 50 MB, which the next
    // assertion checks.
    const QByteArray xml = downloadReply(500000); // about 50 MB
    ASSERT_GT(xml.size(), 50'000'000);
    const int timeoutMs = 400;
    for (const bool packed : {false, true}) {
        const QByteArray sent = packed ? gzip(xml) : xml;
        server.handler = [&](const HttpRequest&) {
            HttpAnswer a{200, "OK", "text/xml; charset=utf-8", sent, 0};
            if (packed)
                a.headers = {"Content-Encoding: gzip"};
            // forty pieces 50 ms apart: the whole reply takes five times the time-out
            a.pieceSize = sent.size() / 40 + 1;
            a.pieceDelayMs = 50;
            return a;
        };
        QList<QPair<qint64, qint64>> progress;
        // The progress callback gets the bytes received so far and the announced total.
        const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"), timeoutMs,
                                     [&progress](qint64 received, qint64 total) {
                                         progress.append({received, total});
                                     });
        ASSERT_TRUE(r.ok) << packed << ": " << r.failure.toStdString();
        EXPECT_EQ(r.body.size(), xml.size()) << packed;
        EXPECT_TRUE(r.body == xml) << packed;
        // the progress counts the bytes on the wire against the announced length, and only grows
        ASSERT_GE(progress.size(), 10) << packed;
        // For the gzip case the count is the compressed size on the wire, not the 50 MB after
        // unpacking.
        EXPECT_EQ(progress.last(), qMakePair(qint64(sent.size()), qint64(sent.size()))) << packed;
        for (qsizetype i = 1; i < progress.size(); ++i)
            EXPECT_GT(progress[i].first, progress[i - 1].first) << packed << " " << i;
    }
}

// Announced lengths are refused as soon as the headers arrive. Lengths that are not announced, and
// unpacked output, are counted as they grow. A body exactly at the limit, plain or packed, still
// passes.
TEST_F(TransportTest, RepliesOverTheLimitAreStoppedAndTheLimitHolds)
{
    const qint64 limit = 1 << 20;
    const QByteArray bomb = gzip(QByteArray(64 << 20, ' ')); // some 64 kB that unpack to 64 MB
    const QByteArray exact(limit, 'x');
    const struct
    {
        const char* what;
        qint64 limit;
        HttpAnswer answer;
        const char* failure; // empty: the reply is read
    } cases[] = {
        // refused at the headers: the body is never waited for, so the failure is not a time-out
        {"announced over the default limit", kMaxReplyBytes,
         [] {
             HttpAnswer a{200, "OK", "text/xml", "<Survey>", 0};
             // The default limit is the 1073741824 bytes named in the expected text; an
             // announcement of 2.5e9 bytes is over it.
             a.announcedLength = 2'500'000'000;
             return a;
         }(),
         "The reply announces 2500000000 bytes, more than the limit of 1073741824 bytes."},
        {"announced one byte over", limit,
         [] {
             HttpAnswer a{200, "OK", "text/xml", "<Survey>", 0};
             // 1048577 is the limit plus one, so the check is a strict "more than".
             a.announcedLength = (1 << 20) + 1;
             return a;
         }(),
         "The reply announces 1048577 bytes, more than the limit of 1048576 bytes."},
        {"announced over, sent at once", limit, HttpAnswer{200, "OK", "text/xml", QByteArray(3 << 20, ' '), 0},
         "The reply announces 3145728 bytes, more than the limit of 1048576 bytes."},
        {"not announced", limit,
         [] {
             HttpAnswer a{200, "OK", "text/xml", QByteArray(3 << 20, ' '), 0};
             // With no length announced, the client only finds the size by counting: 3 MB in 256
             // kB pieces passes 1 MB in the fifth piece.
             a.noLength = true;
             a.pieceSize = 256 << 10;
             return a;
         }(),
         "The reply is larger than 1048576 bytes."},
        {"small packed, large unpacked", limit,
         [&bomb] {
             // The announced length is the packed size of about 64 kB, under the limit, so only
             // counting the unpacked output stops it.
             HttpAnswer a{200, "OK", "text/xml", bomb, 0};
             a.headers = {"Content-Encoding: gzip"};
             return a;
         }(),
         "The unpacked reply is larger than 1048576 bytes."},
        {"packed, not announced", limit,
         [&bomb] {
             HttpAnswer a{200, "OK", "text/xml", bomb, 0};
             a.headers = {"Content-Encoding: gzip"};
             a.noLength = true;
             return a;
         }(),
         "The unpacked reply is larger than 1048576 bytes."},
        {"exactly the limit", limit, HttpAnswer{200, "OK", "text/xml", exact, 0}, ""},
        {"exactly the limit packed", limit,
         [&exact] {
             HttpAnswer a{200, "OK", "text/xml", zlibStream(exact), 0};
             a.headers = {"Content-Encoding: deflate"};
             return a;
         }(),
         ""},
    };
    for (const auto& c : cases) {
        // Each case sets its limit just for its request and restores the default right after, so a
        // failing assertion leaves no lowered limit behind.
        SetReplyLimit(c.limit);
        server.handler = [&c](const HttpRequest&) { return c.answer; };
        const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
        SetReplyLimit(kMaxReplyBytes);
        // An empty failure text marks a case whose reply must be read in full.
        if (*c.failure) {
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.failure, QString::fromUtf8(c.failure)) << c.what;
            EXPECT_TRUE(r.body.isEmpty()) << c.what;
            // replyText folds the failure into a reply document, so it reaches the Error element
            // unchanged.
            EXPECT_EQ(errorOf(r.replyText()), QString::fromUtf8(c.failure)) << c.what;
        } else {
            ASSERT_TRUE(r.ok) << c.what << ": " << r.failure.toStdString();
            EXPECT_TRUE(r.body == exact) << c.what;
        }
    }
}

// A status other than 2xx is the failure, whatever page comes with it: the page is not kept, and
// one that runs past the limit ends the request with the same failure.
TEST_F(TransportTest, AnErrorStatusIsTheFailureWhateverTheBody)
{
    SetReplyLimit(1 << 20);
    // -1 sends the error page with no length. 8 << 30 announces a length far over the 1 MB limit.
    // In both cases the status line, not the size, is the failure.
    for (const qint64 announced : {qint64(-1), qint64(8) << 30}) {
        server.handler = [announced](const HttpRequest&) {
            HttpAnswer a{500, "Internal Server Error", "text/html", QByteArray(3 << 20, 'e'), 0};
            a.announcedLength = announced;
            a.noLength = announced < 0;
            a.pieceSize = 256 << 10;
            return a;
        };
        int calls = 0;
        const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"), kReadTimeoutMs,
                                     [&calls](qint64, qint64) { ++calls; });
        EXPECT_EQ(r.failure, QStringLiteral("HTTP/1.1 500 Internal Server Error")) << announced;
        EXPECT_TRUE(r.body.isEmpty()) << announced;
        EXPECT_EQ(calls, 0) << "an error page is no progress";
    }
    SetReplyLimit(kMaxReplyBytes);
}

TEST_F(TransportTest, AbortPendingRequestsEndsEveryWaitingRequestAtOnce)
{
    // The abort flag is global and may still be set from an earlier test, which would end this
    // request at once.
    ClearAbortRequest();
    // a service that takes a minute: only the abort can end the request before the read time-out
    server.handler = [](const HttpRequest&) { return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(""), 60000}; };
    // The timer fires from the event loop that PostXml runs while it waits, 200 ms into a reply
    // delayed by a minute.
    QTimer::singleShot(200, [] { AbortPendingRequests(); });
    const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.failure, QStringLiteral("Stopped by the user."));
    EXPECT_EQ(errorOf(r.replyText()), QStringLiteral("Stopped by the user."));
    // The stop stays remembered after the request ends until it is cleared.
    EXPECT_TRUE(AbortRequested());

    // a request started from a handler during another's wait: both end, each with the user's stop
    appState().AppLanguage = QStringLiteral("PT-BR");
    ClearAbortRequest();
    EXPECT_FALSE(AbortRequested());
    const QString path = home() + QStringLiteral("/Questions.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<Survey/>");
    f.close();
    HttpResult inner;
    // The inner PostFile starts from a timer while the outer PostXml is waiting. One abort then
    // has to end both waits, the inner one first.
    QTimer::singleShot(100, [&] {
        QTimer::singleShot(200, [] { AbortPendingRequests(); });
        inner = PostFile(server.url(), QStringLiteral("ana"), QStringLiteral("pw"), QStringLiteral("text/xml"), path);
    });
    const HttpResult outer = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    for (const HttpResult& x : {inner, outer}) {
        EXPECT_TRUE(x.aborted);
        // The failure text follows the language set before the requests, here Portuguese for both.
        EXPECT_EQ(x.failure, QStringLiteral("Interrompido pelo usuário."));
    }
    EXPECT_TRUE(AbortRequested());

    // a stop while the body streams in, e.g. from a progress bar's cancel button
    appState().AppLanguage = QStringLiteral("EN-US");
    const QByteArray xml = downloadReply(100000);
    server.handler = [&xml](const HttpRequest&) {
        HttpAnswer a{200, "OK", "text/xml", xml, 0};
        a.pieceSize = 64 << 10;
        a.pieceDelayMs = 20;
        return a;
    };
    qint64 seen = 0;
    // The abort comes from inside the first progress call, while pieces are still arriving 20 ms
    // apart.
    const HttpResult cancelled = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"),
                                         kReadTimeoutMs, [&seen](qint64 received, qint64) {
                                             if (seen == 0)
                                                 AbortPendingRequests();
                                             seen = received;
                                         });
    EXPECT_GT(seen, 0);
    // A count under the full size shows the transfer was cut short; the partial body is then
    // dropped.
    EXPECT_LT(seen, xml.size());
    EXPECT_TRUE(cancelled.aborted);
    EXPECT_EQ(cancelled.failure, QStringLiteral("Stopped by the user."));
    EXPECT_TRUE(cancelled.body.isEmpty());

    // the stop is remembered but does not touch the requests that come after it
    ClearAbortRequest();
    server.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>after</DataFile>"), 0};
    };
    AbortPendingRequests(); // nothing waits: only remembered
    EXPECT_TRUE(AbortRequested());
    const HttpResult after = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    EXPECT_TRUE(after.ok) << after.failure.toStdString();
    // A stop raised while no request waits does not end a request started afterwards, even while
    // the flag is still set.
    EXPECT_FALSE(after.aborted);
    ClearAbortRequest();
}

// Every failure is run once under each language. The text is chosen when the failure happens, so
// switching the language between runs is enough.
TEST_F(TransportTest, FailureTextsAreInTheProgramsLanguage)
{
    quint16 closed = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        closed = s.serverPort();
    }
    const QString missing = home() + QStringLiteral("/none.xml");
    // The default is the client's normal read time-out; only the silent case shortens it to 300 ms
    // against a 3000 ms delay.
    const auto post = [](const QString& url, int timeoutMs = kReadTimeoutMs) {
        return PostXml(url, QStringLiteral("<x/>"), QStringLiteral("text/xml"), timeoutMs);
    };
    const struct
    {
        const char* what;
        // A null handler is used where the request never reaches the loopback server: a refused
        // port, an unknown host, or a missing file.
        std::function<HttpAnswer(const HttpRequest&)> handler;
        std::function<HttpResult()> run;
        QString portuguese;
        QString english;
    } cases[] = {
        {"refused", nullptr,
         [&] { return post(QStringLiteral("http://127.0.0.1:%1/Quillon/websync.asp").arg(closed)); },
         QStringLiteral("Conexão recusada."), QStringLiteral("Connection refused.")},
        {"unknown host", nullptr, [&] { return post(QStringLiteral("http://no-such-host.invalid/websync.asp")); },
         QStringLiteral("Servidor no-such-host.invalid não encontrado."),
         QStringLiteral("Host no-such-host.invalid not found.")},
        {"closed without an answer",
         [](const HttpRequest&) {
             HttpAnswer a;
             // hangUp closes the connection without writing any answer.
             a.hangUp = true;
             return a;
         },
         [&] { return post(server.url()); }, QStringLiteral("O servidor fechou a conexão."),
         QStringLiteral("The server closed the connection.")},
        {"silent",
         [](const HttpRequest&) {
             return HttpAnswer{200, "OK", "text/xml", "<x/>", 3000};
         },
         [&] { return post(server.url(), 300); }, QStringLiteral("Tempo de leitura esgotado."),
         QStringLiteral("Read timed out.")},
        {"too large",
         [](const HttpRequest&) {
             HttpAnswer a{200, "OK", "text/xml", "<x/>", 0};
             a.announcedLength = 2'000'000'000;
             return a;
         },
         [&] { return post(server.url()); },
         QStringLiteral("A resposta anuncia 2000000000 bytes, mais que o limite de 1073741824 bytes."),
         QStringLiteral("The reply announces 2000000000 bytes, more than the limit of 1073741824 bytes.")},
        {"status",
         [](const HttpRequest&) {
             return HttpAnswer{404, "Not Found", "text/html", "<h1>gone</h1>", 0};
         },
         [&] { return post(server.url()); }, QStringLiteral("HTTP/1.1 404 Not Found"),
         QStringLiteral("HTTP/1.1 404 Not Found")},
        {"missing file", nullptr,
         [&] {
             return PostFile(server.url(), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("text/xml"),
                             missing);
         },
         QStringLiteral("O arquivo \"%1\" não existe.").arg(missing),
         QStringLiteral("The file \"%1\" does not exist.").arg(missing)},
    };
    for (const auto& c : cases) {
        // The handler is assigned even when it is null, so a handler from an earlier case cannot
        // answer.
        server.handler = c.handler;
        for (const bool portuguese : {true, false}) {
            appState().AppLanguage = portuguese ? QStringLiteral("PT-BR") : QStringLiteral("EN-US");
            const HttpResult r = c.run();
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_FALSE(r.aborted) << c.what;
            // The status line is the same in both languages, since it is the server's own text.
            EXPECT_EQ(r.failure, portuguese ? c.portuguese : c.english) << c.what;
        }
    }
}

// Below 1024 the count is shown as bytes, signed and exact. Above that it is divided by 1024 per
// unit and shown with one decimal. The unit is chosen before rounding, so 1048575 / 1024 =
// 1023.999 stays in kB as "1024.0 kB".
TEST(FormatByteSize, UnitsAndRounding)
{
    // The number format follows the default locale, so it is pinned to the C locale for the dot;
    // the last line of the test restores it.
    QLocale::setDefault(QLocale::c());
    const struct
    {
        qint32 count;
        const char* text;
    } cases[] = {{0, "0 bytes"},         {512, "512 bytes"},    {-5, "-5 bytes"},
                 {1023, "1023 bytes"},   {1024, "1.0 kB"},      {1536, "1.5 kB"},
                 {1048575, "1024.0 kB"}, {1048576, "1.0 MB"},   {1073741823, "1024.0 MB"},
                 {1073741824, "1.0 GB"}, {2147483647, "2.0 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatByteSize(c.count), QString::fromLatin1(c.text)) << c.count;
    // Brazilian Portuguese gives a comma as the decimal sign and no grouping in 1024.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(FormatByteSize(1536), QStringLiteral("1,5 kB"));
    EXPECT_EQ(FormatByteSize(1048575), QStringLiteral("1024,0 kB")) << "no thousands separator";
    QLocale::setDefault(QLocale::c());
}

} // namespace

namespace {

// A certificate for localhost made for these tests only (its key is no secret).
QSslConfiguration testTlsConfig(QSslCertificate* certificate)
{
    // Loads the test certificate and its RSA key from PEM files. The certificate is also returned
    // through the pointer, so a test can trust it later.
    QFile crt(QStringLiteral(QUILLON_TEST_DATA "/sync/tls/localhost.crt"));
    QFile key(QStringLiteral(QUILLON_TEST_DATA "/sync/tls/localhost.key"));
    EXPECT_TRUE(crt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(key.open(QIODevice::ReadOnly));
    *certificate = QSslCertificate(crt.readAll(), QSsl::Pem);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(*certificate);
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    return config;
}

// A self-signed certificate fails the default checks. The request is refused before anything is
// sent, with the reason in the program's language. Adding the certificate as a trusted authority
// lets the same request through.
TEST_F(TransportTest, HttpsWorksWithTheServersCertificateChecked)
{
    QSslCertificate certificate;
    LoopbackHttpServer tls;
    ASSERT_TRUE(tls.startTls(testTlsConfig(&certificate)));
    ASSERT_FALSE(certificate.isNull());
    tls.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>secure</DataFile>"), 0};
    };
    // a certificate nobody vouches for: refused, nothing is sent, and the user is told why
    const QString refused = PostXmlRequest(tls.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    EXPECT_EQ(errorOf(refused),
              QStringLiteral("The secure connection failed: the server's certificate is not trusted (self-signed)."));
    appState().AppLanguage = QStringLiteral("PT-BR");
    const QString recusado = PostXmlRequest(tls.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    EXPECT_EQ(errorOf(recusado),
              QStringLiteral("Falha na conexão segura: o certificado do servidor não é confiável (autoassinado)."));
    appState().AppLanguage = QStringLiteral("EN-US");
    // The handshake failed, so the server never saw a request.
    EXPECT_TRUE(tls.requests.isEmpty());

    // once trusted, the same request goes through
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    // Only the process-wide default configuration is changed, and it is set back right after the
    // one request that needs the added authority.
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const QString reply = PostXmlRequest(tls.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(ReadServiceReply(reply).dataFile.value_or(QString()), QStringLiteral("secure")) << reply.toStdString();
    EXPECT_EQ(tls.requests.size(), 1);
}

} // namespace
