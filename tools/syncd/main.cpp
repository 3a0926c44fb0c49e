// quillon-syncd: the reference sync service. One endpoint, web users from DATA/users.txt, uploads
// kept per user, device sessions served from the user's sessions folder.
#include "SyncService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

using namespace quillon::tools;

namespace {

const char* const kPath = "/Quillon/websync.asp";
// A survey's documents are a few kilobytes; anything near this is not a client of ours.
constexpr size_t kMaxBody = 64u * 1024u * 1024u;

void Log(QString line)
{
    // User names and file names come from the request: no control character reaches the log.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    std::fprintf(stderr, "quillon-syncd: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void SendReply(httplib::Response& res, const ServiceReply& reply)
{
    res.status = reply.status;
    res.set_content(reply.body.constData(), size_t(reply.body.size()), "text/xml; charset=utf-8");
    if (!reply.logLine.isEmpty())
        Log(reply.logLine);
}

void SetErrorReply(httplib::Response& res, const QString& message)
{
    const QByteArray body = SyncService::errorReply(message);
    res.set_content(body.constData(), size_t(body.size()), "text/xml; charset=utf-8");
}

std::optional<QString> FormField(const httplib::Request& req, const char* name)
{
    if (!req.has_file(name))
        return std::nullopt;
    return QString::fromStdString(req.get_file_value(name).content);
}

ServiceReply Dispatch(SyncService& service, const httplib::Request& req)
{
    if (req.is_multipart_form_data()) {
        UploadForm form;
        form.username = FormField(req, "Username");
        form.password = FormField(req, "Password");
        if (req.has_file("DataFile")) {
            const httplib::MultipartFormData part = req.get_file_value("DataFile");
            form.fileName = QString::fromStdString(part.filename);
            form.content = QByteArray::fromStdString(part.content);
        }
        return service.upload(form);
    }
    const QString type = QString::fromStdString(req.get_header_value("Content-Type")).section(QLatin1Char(';'), 0, 0);
    if (type.trimmed().compare(QLatin1String("text/xml"), Qt::CaseInsensitive) == 0 ||
        type.trimmed().compare(QLatin1String("application/xml"), Qt::CaseInsensitive) == 0)
        return service.xmlRequest(QByteArray::fromStdString(req.body));
    return {200, SyncService::errorReply(QStringLiteral("Malformed request: not multipart/form-data or text/xml")),
            QStringLiteral("request refused: content type %1").arg(type.left(80))};
}

} // namespace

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
    const std::string host = parser.value(QStringLiteral("host")).toStdString();

    // SIGINT and SIGTERM are taken by one thread that stops the server; the server's own threads
    // inherit the blocked mask, so no signal lands in the middle of a request.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SyncService service(dataDir);
    httplib::Server server;
    server.set_payload_max_length(kMaxBody);
    // Clients open a connection per request; an idle one must not hold up a stop for long.
    server.set_keep_alive_timeout(1);
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != kPath) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "POST") {
            res.status = 405;
            res.set_header("Allow", "POST");
            res.set_content("Method Not Allowed", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        // An announced length over the limit is answered at once, before a byte of the body is read.
        if (req.get_header_value<uint64_t>("Content-Length") > kMaxBody) {
            res.status = 413;
            res.set_header("Connection", "close");
            SetErrorReply(res, QStringLiteral("Request too large"));
            Log(QStringLiteral("request refused: body over the size limit"));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Clients label their multipart bodies with this header although nothing is encoded; a
        // real compression would let a small body unpack past the size limit, so it is refused.
        const std::string encoding = req.get_header_value("Content-Encoding");
        if (!encoding.empty() && encoding != "identity" && encoding != "multipart/form-data") {
            res.status = 200;
            SetErrorReply(res, QStringLiteral("Malformed request: content encoding %1")
                                   .arg(QString::fromStdString(encoding).left(40)));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post("/Quillon/websync\\.asp", [&service](const httplib::Request& req, httplib::Response& res) {
        SendReply(res, Dispatch(service, req));
    });
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // A chunked body over the limit is only found out while it is read.
        if (res.status == 413) {
            SetErrorReply(res, QStringLiteral("Request too large"));
            Log(QStringLiteral("request refused: body over the size limit"));
        }
        // A multipart body that does not parse is a malformed request of our endpoint like any
        // other, answered with the reply document the client reads.
        if (res.status == 400 && req.path == kPath && req.method == "POST") {
            res.status = 200;
            SetErrorReply(res, QStringLiteral("Malformed request: the body does not parse"));
            Log(QStringLiteral("request refused: the body does not parse"));
        }
    });

    const int boundPort = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (boundPort <= 0) {
        std::fprintf(stderr, "quillon-syncd: cannot listen on %s port %d\n", host.c_str(), port);
        return 1;
    }
    std::thread([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    }).detach();

    const std::string shownHost = host.find(':') == std::string::npos ? host : "[" + host + "]";
    std::printf("listening on http://%s:%d%s\n", shownHost.c_str(), boundPort, kPath);
    std::fflush(stdout);
    const bool clean = server.listen_after_bind();
    Log(QStringLiteral("stopped"));
    return clean ? 0 : 1;
}
