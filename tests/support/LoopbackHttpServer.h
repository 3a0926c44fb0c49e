#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

namespace quillon::test {

// One request as the server received it.
struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }

    // The parts of a form upload: name -> (headers, content), in order.
    struct Part
    {
        QByteArray name;
        QByteArray fileName;
        QList<QByteArray> headerLines;
        QByteArray content;
    };
    QList<Part> parts() const
    {
        QList<Part> out;
        const QByteArray type = header("content-type");
        const int at = type.indexOf("boundary=");
        if (at < 0)
            return out;
        QByteArray boundary = type.mid(at + 9);
        if (boundary.startsWith('"'))
            boundary = boundary.mid(1, boundary.size() - 2);
        const QByteArray delimiter = "--" + boundary;
        qsizetype pos = body.indexOf(delimiter);
        while (pos >= 0) {
            pos += delimiter.size();
            if (body.mid(pos, 2) == "--")
                break;
            pos += 2; // CR LF
            const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
            const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd);
            if (headEnd < 0 || next < 0)
                break;
            Part p;
            p.headerLines = body.mid(pos, headEnd - pos).split('\n');
            for (QByteArray& l : p.headerLines) {
                l = l.trimmed();
                if (l.toLower().startsWith("content-disposition:")) {
                    const int n = l.indexOf("name=\"");
                    if (n >= 0)
                        p.name = l.mid(n + 6, l.indexOf('"', n + 6) - n - 6);
                    const int f = l.indexOf("filename=\"");
                    if (f >= 0)
                        p.fileName = l.mid(f + 10, l.indexOf('"', f + 10) - f - 10);
                }
            }
            p.content = body.mid(headEnd + 4, next - headEnd - 4);
            out << p;
            pos = next + 2;
        }
        return out;
    }
};

struct HttpAnswer
{
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/xml; charset=utf-8";
    QByteArray body;
    int delayMs = 0;
    // Header lines besides the type and the length, e.g. "Content-Encoding: gzip".
    QList<QByteArray> headers = {};
    // The body in pieces of this size, one every `pieceDelayMs` ms, as a slow or long reply comes.
    qsizetype pieceSize = 0;
    int pieceDelayMs = 0;
    // A Content-Length other than the body's size; the connection then stays open after the body.
    qint64 announcedLength = -1;
    // No Content-Length at all: the body runs until the connection closes.
    bool noLength = false;
    // Closes the connection without answering.
    bool hangUp = false;
};

// A bare HTTP server on 127.0.0.1 that records what it is sent and answers what the test says.
// It runs on the test's thread: the client's own event loop serves it while a request waits.
class LoopbackHttpServer : public QObject
{
public:
    std::function<HttpAnswer(const HttpRequest&)> handler;
    QList<HttpRequest> requests;

    bool start() { return listen(std::make_unique<QTcpServer>()); }
    // The same over TLS with the certificate and key given.
    bool startTls(const QSslConfiguration& config)
    {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(config);
        m_scheme = QStringLiteral("https");
        return listen(std::move(server));
    }
    quint16 port() const { return m_server->serverPort(); }
    // By name, as users write the endpoint (and as the test certificate names the host).
    QString url() const { return QStringLiteral("%1://localhost:%2/Quillon/websync.asp").arg(m_scheme).arg(port()); }
    void stop() { m_server->close(); }

    // Runs the event loop until `n` requests arrived or the time is up.
    bool waitForRequests(int n, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (requests.size() < n && t.elapsed() < timeoutMs) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return requests.size() >= n;
    }

private:
    bool listen(std::unique_ptr<QTcpServer> server)
    {
        m_server = std::move(server);
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = m_server->nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        return m_server->listen(QHostAddress::LocalHost, 0);
    }

    void onData(QTcpSocket* s)
    {
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        const qsizetype headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        HttpRequest r;
        const QList<QByteArray> lines = buf.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray l = lines.at(i).trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon > 0)
                r.headers.insert(l.left(colon).trimmed().toLower(), l.mid(colon + 1).trimmed());
        }
        const qsizetype length = r.header("content-length").toLongLong();
        if (buf.size() < headEnd + 4 + length)
            return;
        r.body = buf.mid(headEnd + 4, length);
        m_buffers.remove(s);
        requests << r;
        const HttpAnswer a = handler ? handler(r) : HttpAnswer();
        QPointer<QTcpSocket> socket(s);
        const auto send = [socket, a] {
            if (!socket)
                return;
            if (a.hangUp) {
                socket->disconnectFromHost();
                return;
            }
            const qint64 length = a.announcedLength >= 0 ? a.announcedLength : a.body.size();
            QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n";
            head += "Content-Type: " + a.contentType + "\r\n";
            for (const QByteArray& h : a.headers)
                head += h + "\r\n";
            if (!a.noLength)
                head += "Content-Length: " + QByteArray::number(length) + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            const auto end = [socket, a] {
                if (socket && a.announcedLength < 0)
                    socket->disconnectFromHost();
            };
            if (a.pieceSize <= 0 || a.body.isEmpty()) {
                socket->write(a.body);
                end();
                return;
            }
            auto* pieces = new QTimer(socket);
            auto offset = std::make_shared<qsizetype>(0);
            const auto next = [socket, a, pieces, offset, end] {
                if (!socket)
                    return;
                socket->write(a.body.mid(*offset, a.pieceSize));
                *offset += a.pieceSize;
                if (*offset >= a.body.size()) {
                    pieces->stop();
                    end();
                }
            };
            QObject::connect(pieces, &QTimer::timeout, socket, next);
            next();
            if (*offset < a.body.size())
                pieces->start(a.pieceDelayMs);
        };
        if (a.delayMs > 0)
            QTimer::singleShot(a.delayMs, this, send);
        else
            send();
    }

    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme = QStringLiteral("http");
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The reply documents of the service, for canned answers.
inline QByteArray ServiceReplyXml(const QByteArray& children)
{
    return "<?xml version=\"1.0\" standalone=\"yes\"?><Survey WS_VERSION=\"2.1\">" + children +
           "<SyncStamp>2026-01-02T03:04:05Z</SyncStamp></Survey>";
}

} // namespace quillon::test
