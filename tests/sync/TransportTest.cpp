#include "SyncFixture.h"
#include "SyncTransport.h"

#include <QLocale>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>

using namespace quillon;
using namespace quillon::test;

namespace {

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

QString errorOf(const QString& reply)
{
    const ServiceReply r = ReadServiceReply(reply);
    return r.error.value_or(QStringLiteral("<no error: %1>").arg(r.failure));
}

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
    EXPECT_EQ(r.header("content-type"), "text/xml");
    EXPECT_EQ(r.header("connection").toLower(), "keep-alive");
    EXPECT_EQ(r.body, "<Survey/>");
    EXPECT_EQ(ReadServiceReply(reply).dataFile.value_or(QString()), QStringLiteral("Ação"));
}

TEST_F(TransportTest, ARepliesDeclaredCharsetDecodesIt)
{
    server.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml; charset=ISO-8859-1",
                          QByteArray("<S><DataFile>A\xE7\xE3o</DataFile></S>"), 0};
    };
    const HttpResult r = PostXml(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(ReadServiceReply(r.replyBytes()).dataFile.value_or(QString()), QStringLiteral("Ação"));
}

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

TEST_F(TransportTest, FailuresBecomeErrorReplies)
{
    // a port nobody listens on
    quint16 closed = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        closed = s.serverPort();
    }
    const QString down = QStringLiteral("http://127.0.0.1:%1/Quillon/websync.asp").arg(closed);
    EXPECT_EQ(errorOf(PostXmlRequest(down, QStringLiteral("<x/>"), QStringLiteral("text/xml"))),
              QStringLiteral("Connection refused"));

    server.handler = [](const HttpRequest&) { return HttpAnswer{404, "Not Found", "text/html", "<h1>gone</h1>", 0}; };
    EXPECT_EQ(errorOf(PostXmlRequest(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"))),
              QStringLiteral("HTTP/1.1 404 Not Found"));

    // a file that does not exist: an error reply, and nothing is sent
    const int before = int(server.requests.size());
    const QString missing = PostDataFile(server.url(), QStringLiteral("a"), QStringLiteral("b"),
                                         QStringLiteral("text/xml"), home() + QStringLiteral("/none.xml"));
    EXPECT_TRUE(errorOf(missing).contains(QLatin1String("none.xml"))) << missing.toStdString();
    EXPECT_EQ(server.requests.size(), before);
}

TEST_F(TransportTest, AReplyAfterTheReadTimeOutIsAnErrorWhileTheEventLoopRuns)
{
    server.handler = [](const HttpRequest&) { return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(""), 6000}; };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    const QString reply = PostXmlRequest(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    EXPECT_EQ(errorOf(reply), QStringLiteral("Read timed out."));
    // the window would have gone on painting all the while
    EXPECT_GE(ticks, 20);
}

TEST_F(TransportTest, AReplyLargerThanTheLimitIsStopped)
{
    SetReplyLimit(1 << 20);
    server.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(QByteArray(3 << 20, ' ')), 0};
    };
    const QString reply = PostXmlRequest(server.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    SetReplyLimit(kMaxReplyBytes);
    EXPECT_TRUE(errorOf(reply).contains(QLatin1String("larger than 1048576 bytes"))) << reply.toStdString();
}

TEST(FormatByteSize, UnitsAndRounding)
{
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

TEST_F(TransportTest, HttpsWorksWithTheServersCertificateChecked)
{
    QSslCertificate certificate;
    LoopbackHttpServer tls;
    ASSERT_TRUE(tls.startTls(testTlsConfig(&certificate)));
    ASSERT_FALSE(certificate.isNull());
    tls.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>secure</DataFile>"), 0};
    };
    // a certificate nobody vouches for: refused, nothing is sent
    const QString refused = PostXmlRequest(tls.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    EXPECT_TRUE(errorOf(refused).contains(QLatin1String("certificate"), Qt::CaseInsensitive)) << refused.toStdString();
    EXPECT_TRUE(tls.requests.isEmpty());

    // once trusted, the same request goes through
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const QString reply = PostXmlRequest(tls.url(), QStringLiteral("<x/>"), QStringLiteral("text/xml"));
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(ReadServiceReply(reply).dataFile.value_or(QString()), QStringLiteral("secure")) << reply.toStdString();
    EXPECT_EQ(tls.requests.size(), 1);
}

} // namespace
