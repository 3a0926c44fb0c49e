// quillon-syncd: the reference sync service. One endpoint, web users from DATA/users.txt, uploads
// kept per user, device sessions served from the user's sessions folder.
#include "HttpServer.h"
#include "SyncService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace quillon::tools;

namespace {

// The only path the endpoint answers; it is also printed in the startup line so the full URL can
// be copied from there.
const QString kPath = QStringLiteral("/Quillon/websync.asp");
// Replies still being written when the service is told to stop get this long; the whole stop
// stays under a second whatever the clients do.
constexpr int kStopGraceMs = 600;

// Takes the line by value so control characters can be replaced in its own copy; empty lines are
// dropped, so callers may pass an empty string to log nothing.
void Log(QString line)
{
    if (line.isEmpty())
        return;
    // User names and file names come from the request: no control character reaches the log.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    std::fprintf(stderr, "quillon-syncd: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Used for requests that are not for the endpoint, so they get plain text rather than the reply
// document that refusal builds.
std::unique_ptr<ReplyJob> PlainReply(int status, const char* text)
{
    auto reply = std::make_unique<FixedReply>(status, QByteArray(text));
    reply->contentType = "text/plain";
    return reply;
}

// The one endpoint on top of the HTTP layer: uploads as multipart forms, the other requests as
// text/xml, and every refusal of a request to the endpoint as the reply document clients read.
class SyncEndpoint : public HttpHandler
{
public:
    explicit SyncEndpoint(SyncService& service) : m_service(service) {}

    // Null comes back only when path, method and encoding all pass; any reply returned here
    // answers the request instead.
    std::unique_ptr<ReplyJob> screen(const HttpRequest& head) override
    {
        if (head.path != kPath)
            return PlainReply(404, "Not Found");
        if (head.method != "POST") {
            auto reply = PlainReply(405, "Method Not Allowed");
            reply->headers.append(std::pair<QByteArray, QByteArray>("Allow", "POST"));
            return reply;
        }
        // Clients label their multipart bodies with this header although nothing is encoded; a
        // real compression would let a small body unpack past the size limit, so it is refused.
        const QByteArray encoding = head.header("content-encoding");
        if (!encoding.isEmpty() && encoding != "identity" && encoding != "multipart/form-data") {
            // At most 40 characters of the header go into the reply and the log, however long the
            // client made it.
            const QString name = QString::fromLatin1(encoding.left(40));
            return SyncService::refusal(QStringLiteral("Malformed request: content encoding %1").arg(name),
                                        QStringLiteral("request refused: content encoding %1").arg(name));
        }
        return nullptr;
    }

    std::unique_ptr<ReplyJob> handle(HttpRequest request) override
    {
        const QByteArray type = request.header("content-type");
        // Trimmed and lowercased so a header such as "Multipart/Form-Data; boundary=x" still
        // matches; the whole header, boundary included, is what the parser below gets.
        const QByteArray media = FirstItem(type).trimmed().toLower();
        if (media == "multipart/form-data") {
            const std::optional<QList<FormPart>> parts = ParseMultipartForm(type, request.body);
            if (!parts)
                return SyncService::refusal(QStringLiteral("Malformed request: the body does not parse"),
                                            QStringLiteral("request refused: the body does not parse"));
            // Each field keeps the first part with its name, so a second Username or DataFile part
            // is ignored, and a field never sent stays empty for upload to judge.
            UploadForm form;
            bool sawFile = false;
            for (const FormPart& part : *parts) {
                if (part.name == "Username" && !form.username) {
                    form.username = QString::fromUtf8(part.content);
                } else if (part.name == "Password" && !form.password) {
                    form.password = QString::fromUtf8(part.content);
                } else if (part.name == "DataFile" && !sawFile) {
                    sawFile = true;
                    // A DataFile part without a file name still sets fileName, to an empty string,
                    // so upload sees a name that is present but empty rather than none.
                    form.fileName = QString::fromUtf8(part.fileName.value_or(QByteArray()));
                    form.content = part.content;
                }
            }
            return m_service.upload(std::move(form));
        }
        // Both XML media types go to the same request path with the body moved out, not copied.
        if (media == "text/xml" || media == "application/xml")
            return m_service.xmlRequest(std::move(request.body));
        // Up to 80 characters of the media type are logged, never echoed to the client.
        return SyncService::refusal(
            QStringLiteral("Malformed request: not multipart/form-data or text/xml"),
            QStringLiteral("request refused: content type %1").arg(QString::fromLatin1(media.left(80))));
    }

    // Each status keeps its own number in the refusal; 413 logs a fixed line, while 408 and the
    // rest log the reason the HTTP layer gave.
    std::unique_ptr<ReplyJob> refuse(int status, const QString& why) override
    {
        if (status == 413)
            return SyncService::refusal(QStringLiteral("Request too large"),
                                        QStringLiteral("request refused: body over the size limit"), status);
        if (status == 408)
            return SyncService::refusal(QStringLiteral("Request timed out"), QStringLiteral("request refused: ") + why,
                                        status);
        return SyncService::refusal(QStringLiteral("Malformed request: ") + why,
                                    QStringLiteral("request refused: ") + why, status);
    }

private:
    // A reference, so the service must outlive the endpoint; main declares it first for that
    // reason.
    SyncService& m_service;
};

// SIGINT and SIGTERM only write a byte here; the event loop reads it and stops the server.
int g_stopPipe[2] = {-1, -1};

// The handler only calls write, which may be used inside a signal handler; the pipe is
// non-blocking, so a full pipe makes the write fail instead of hanging the handler.
void OnStopSignal(int)
{
    const char byte = 1;
    if (::write(g_stopPipe[1], &byte, 1) < 0) {
        // the pipe is full: a stop is already on its way
    }
}

} // namespace

// Exits with 2 on bad arguments, 1 when the data folder, pipe or listen fails, and 0 after a
// signal has stopped the server.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-syncd"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference sync service for Quillon"));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("data"), QStringLiteral("Data folder (users.txt, users/)"), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("host"), QStringLiteral("Address to listen on"), QStringLiteral("HOST"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port; 0 takes any free port"), QStringLiteral("PORT"),
                      QStringLiteral("8080")});
    // Positional arguments are refused as well as unknown options; with no error text from the
    // parser the message reads "unexpected argument".
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(
            stderr, "quillon-syncd: %s\n%s",
            qPrintable(parser.errorText().isEmpty() ? QStringLiteral("unexpected argument") : parser.errorText()),
            qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    bool portOk = false;
    const int port = parser.value(QStringLiteral("port")).toInt(&portOk);
    // Port 0 passes this check on purpose; the port actually taken is printed at startup.
    if (!parser.isSet(QStringLiteral("data")) || !portOk || port < 0 || port > 65535) {
        std::fprintf(stderr, "quillon-syncd: --data DIR is required and --port must be 0 to 65535\n%s",
                     qPrintable(parser.helpText()));
        return 2;
    }
    const QString dataDir = parser.value(QStringLiteral("data"));
    if (!QFileInfo(dataDir).isDir()) {
        std::fprintf(stderr, "quillon-syncd: the data folder %s does not exist\n", qPrintable(dataDir));
        return 1;
    }
    const QString host = parser.value(QStringLiteral("host"));
    QHostAddress address;
    // A literal address is used as given; "localhost" becomes the IPv4 loopback without a lookup,
    // and any other name goes through a blocking lookup whose first address is taken; if that
    // finds nothing, the address stays null and the listen check below fails.
    if (!address.setAddress(host)) {
        const QList<QHostAddress> found = host == QLatin1String("localhost")
                                              ? QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)}
                                              : QHostInfo::fromName(host).addresses();
        if (!found.isEmpty())
            address = found.first();
    }

    // Every connection and every file a download holds open is a descriptor.
    rlimit files{};
    // Raises the soft descriptor limit to the hard one, so many open connections and held download
    // files do not run out of descriptors early.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // With SIGPIPE ignored, writing to a client that has closed its socket returns an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The pipe is made before the handlers are installed, so a signal can never arrive while the
    // write end is still -1.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("quillon-syncd: pipe");
        return 1;
    }
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    SyncService service(dataDir);
    SyncEndpoint endpoint(service);
    HttpServer server(endpoint, HttpLimits());
    QObject::connect(&server, &HttpServer::logLine, &app, [](const QString& line) { Log(line); });
    // When the address is null there is no socket error to show, so the message stops after the
    // port.
    if (address.isNull() || !server.listen(address, quint16(port))) {
        std::fprintf(stderr, "quillon-syncd: cannot listen on %s port %d%s%s\n", qPrintable(host), port,
                     address.isNull() ? "" : ": ", address.isNull() ? "" : qPrintable(server.errorString()));
        return 1;
    }
    QSocketNotifier stopNotifier(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&server] {
        char bytes[16];
        // Drains every pending byte, so several signals in a row lead to a single stop call here.
        while (::read(g_stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        server.stop(kStopGraceMs);
    });
    // Quitting waits for stopped, so exec returns only after the server has finished or cut off
    // its replies.
    QObject::connect(&server, &HttpServer::stopped, &app, &QCoreApplication::quit);

    // An IPv6 host such as ::1 is shown in brackets, as [::1], so the printed URL stays valid.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    // serverPort gives the bound port, which differs from the one asked for when 0 was given.
    std::printf("listening on http://%s:%d%s\n", qPrintable(shownHost), int(server.serverPort()), qPrintable(kPath));
    std::fflush(stdout);
    app.exec();
    Log(QStringLiteral("stopped"));
    return 0;
}
