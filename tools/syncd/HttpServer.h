#pragma once

#include "ReplyJob.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

namespace quillon::tools {

class HttpConnection;

// One request as the HTTP layer read it. Header names are kept in lower case.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as sent, with any query
    QString path;      // decoded, without the query
    int minorVersion = 1;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of a header; several lines of one name are joined with ", ".
    QByteArray header(const QByteArray& lowerCaseName) const;
};

// Where reading a request stands after the bytes that arrived so far. The readers below know
// nothing of sockets or clocks: the connection feeds them, and they can be driven on a buffer.
struct HttpParse
{
    enum State
    {
        More,    // the rest has not arrived yet
        Done,    // the part is complete
        Refused, // the request is answered with `status` and goes no further
    };
    State state = More;
    int status = 0;
    QString why;
};

// Reads a request head line by line; the request line and the header lines go into `request`.
class HttpHeadReader
{
public:
    // Reads the complete lines of `in` from where the last call stopped. Done once the blank line
    // after the headers is read; the head is then removed from `in`, which begins with the body.
    HttpParse read(QByteArray& in, HttpRequest& request);
    bool sawRequestLine() const { return m_sawRequestLine; }
    int headerLines() const { return m_headerLines; }

private:
    HttpParse parseRequestLine(const QByteArray& line, HttpRequest& request);
    HttpParse parseHeaderLine(const QByteArray& line, HttpRequest& request);

    bool m_sawRequestLine = false;
    qsizetype m_lineStart = 0;
    int m_headerLines = 0;
};

// How the body of a request is framed, from its head. `refusal` is set (Refused) when the framing
// is in doubt or the declared length passes `maxBody`.
struct HttpFraming
{
    bool chunked = false;
    qint64 length = 0; // of a body that is not chunked
    HttpParse refusal;
};
HttpFraming ReadBodyFraming(const HttpRequest& head, qint64 maxBody);

// Reads a body, declared by its length or in chunks, as its bytes arrive; chunks are decoded and
// held to `maxBody` as they are read.
class HttpBodyReader
{
public:
    HttpBodyReader() = default;
    // `headerLines` counts toward the limit on the lines of the chunked trailer too.
    HttpBodyReader(const HttpFraming& framing, qint64 maxBody, int headerLines);

    // Takes what `in` holds of the body from `at` on and moves `at` past what it used. The body's
    // bytes are appended to `body`, or dropped when it is null.
    HttpParse read(const QByteArray& in, qsizetype& at, QByteArray* body);
    bool chunked() const { return m_chunked; }
    qint64 bytesRead() const { return m_bodyBytes; }
    qint64 remaining() const { return m_remaining; } // of the current chunk or declared body

private:
    enum class Chunk
    {
        Size,
        Data,
        DataEnd,
        Trailer
    };
    bool m_chunked = false;
    qint64 m_maxBody = 0;
    int m_headerLines = 0;
    Chunk m_chunk = Chunk::Size;
    qint64 m_remaining = 0;
    qint64 m_bodyBytes = 0;
};

// What the server does with a request; it runs on the server's thread, between the reads and
// writes of every other connection.
class HttpHandler
{
public:
    virtual ~HttpHandler() = default;
    // Looks at a request whose head has been read: a reply here refuses it before the body is
    // used (the body is still read and dropped, so the connection stays usable).
    virtual std::unique_ptr<ReplyJob> screen(const HttpRequest& head) = 0;
    // Answers a request whose body has been read in full.
    virtual std::unique_ptr<ReplyJob> handle(HttpRequest request) = 0;
    // The reply to a request the HTTP layer itself refuses (too large, too slow, not HTTP).
    virtual std::unique_ptr<ReplyJob> refuse(int status, const QString& why) = 0;
};

// The bounds every request is held to.
struct HttpLimits
{
    qint64 maxBody = 64 * 1024 * 1024; // declared or chunked, after decoding the chunks
    int headerMs = 5000;               // the whole head, from the connection or the last reply
    // The body gets a grace period, then must keep up this average rate (a trickle cannot hold a
    // connection for ever).
    int bodyGraceMs = 10000;
    qint64 minBodyBytesPerSecond = 16 * 1024;
    int writeStallMs = 30000;  // a reply whose client takes nothing for this long is dropped
    int lingerMs = 2000;       // reading (and dropping) after a refusal, so the client sees it
    int maxConnections = 2000; // more wait in the listen queue
};

// A small HTTP/1.1 server on one thread: every connection is read and written as data comes,
// each request within its own deadlines, replies made a step at a time (see ReplyJob).
class HttpServer : public QObject
{
    Q_OBJECT
public:
    HttpServer(HttpHandler& handler, HttpLimits limits, QObject* parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    quint16 serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    // Stops taking connections and closes the idle and half-read ones at once; replies being
    // written get `graceMs` to finish. stopped() follows when the last connection is gone.
    void stop(int graceMs);

signals:
    void stopped();
    void logLine(const QString& line);

private:
    friend class HttpConnection;
    void acceptConnections();
    void connectionGone(HttpConnection* connection);
    void checkStopped();

    HttpHandler& m_handler;
    const HttpLimits m_limits;
    QTcpServer m_server;
    QList<HttpConnection*> m_connections;
    QTimer m_graceTimer;
    bool m_stopping = false;
    bool m_announced = false;
};

// A multipart/form-data body split into its parts; nullopt when it does not parse.
struct FormPart
{
    QByteArray name;
    std::optional<QByteArray> fileName;
    QByteArray content;
};
std::optional<QList<FormPart>> ParseMultipartForm(const QByteArray& contentType, const QByteArray& body);

// A header value up to its first ";" (the media type of a Content-Type, say), trimmed.
QByteArray FirstItem(const QByteArray& value);

// The content coding a streamed reply is sent with: gzip or deflate only when Accept-Encoding asks
// for it, otherwise none ("identity").
QByteArray ChooseContentCoding(const QByteArray& acceptEncoding);

} // namespace quillon::tools
