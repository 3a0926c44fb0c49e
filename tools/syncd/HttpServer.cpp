/*
 * Serves HTTP/1.x over QTcpServer by parsing each request in pieces as bytes arrive:
 * HttpHeadReader takes lines from a growing buffer, ReadBodyFraming picks Content-Length or
 * chunked framing, and HttpBodyReader consumes the body from the same buffer. HttpConnection moves
 * each socket through the phases Head, Body, Reply, then Draining, Closing or Linger, and Gone,
 * with one timer serving as header, body, write-stall or linger deadline depending on the phase.
 * Replies are ReplyJob objects from the handler, stepped one piece per event-loop turn; streamed
 * ones may be compressed and sent chunked, others are gathered and sent with Content-Length.
 * HttpServer owns the connections, pauses accepting at the connection limit and, on stop, lets
 * replies finish within a grace period before emitting stopped. ParseMultipartForm and
 * ChooseContentCoding are header and body helpers built on the same parameter parsing.
 */
#include "HttpServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/socket.h>
#include <zlib.h>

namespace quillon::tools {

namespace {

// A request line or header line longer than this is no client of ours.
constexpr qsizetype kMaxLine = 8 * 1024;
// Bounds the whole head, request line and header lines together, measured up to the end of the
// last complete line, so blank lines before the request count too.
constexpr qsizetype kMaxHead = 64 * 1024;
// Trailer lines of a chunked body count against this same limit, because the body reader continues
// from the head's count.
constexpr int kMaxHeaderLines = 100;
// While a reply is made the connection reads nothing, and the socket keeps at most this much of
// what the client sends meanwhile; the rest waits in the kernel, which slows the client down.
constexpr qint64 kReadBuffer = 256 * 1024;
// A streamed reply is made further only while less than this waits to be sent.
constexpr qint64 kWriteHighWater = 1024 * 1024;

// Statuses not listed still get a phrase, "OK" below 400 and "Error" from 400 up, so the status
// line is always well formed.
const char* ReasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return status < 400 ? "OK" : "Error";
    }
}

bool IsTokenChar(char c)
{
    // The '\0' test is needed because strchr finds the string's own terminator when asked for 0.
    return std::isalnum(uchar(c)) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsToken(const QByteArray& text)
{
    // An empty text is no token, so an empty method or header name is refused.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Lines are split at '\n' and a trailing '\r' is dropped, so both CRLF and a bare LF end a line.
QByteArray StripCr(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// gzip or zlib ("deflate") at level 1: a reply of tens of megabytes is compressed faster than it
// is sent, so compression never makes a client wait. Each piece is flushed, so what was made so
// far can be unpacked at once on the other side.
class BodyCoder
{
public:
    explicit BodyCoder(bool gzip)
    {
        // windowBits 15 + 16 makes zlib write a gzip wrapper; plain 15 writes a zlib stream, which
        // is what HTTP's "deflate" coding carries.
        m_ok = deflateInit2(&m_z, 1, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~BodyCoder()
    {
        if (m_ok)
            deflateEnd(&m_z);
    }
    BodyCoder(const BodyCoder&) = delete;
    BodyCoder& operator=(const BodyCoder&) = delete;
    bool ok() const { return m_ok; }

    QByteArray encode(const QByteArray& in, bool last)
    {
        QByteArray out;
        // zlib's input pointer is not const, but deflate only reads through it.
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        m_z.avail_in = uInt(in.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        int rc = Z_OK;
        do {
            const qsizetype used = out.size();
            // The output grows by at least 64 KiB, or half the input when larger: a 1 MiB piece
            // gets 512 KiB at a time, and the loop adds more while deflate fills all of it.
            const qsizetype room = std::max<qsizetype>(64 * 1024, in.size() / 2);
            out.resize(used + room);
            m_z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            m_z.avail_out = uInt(room);
            rc = deflate(&m_z, flush);
            out.resize(used + room - qsizetype(m_z.avail_out));
        } while (m_z.avail_out == 0 || (last && rc == Z_OK));
        return out;
    }

private:
    z_stream m_z{};
    bool m_ok = false;
};

} // namespace

// Cuts a header value at its first ';': "text/plain; charset=utf-8" gives "text/plain", and a
// value without parameters comes back trimmed.
QByteArray FirstItem(const QByteArray& value)
{
    const qsizetype semicolon = value.indexOf(';');
    return (semicolon < 0 ? value : value.left(semicolon)).trimmed();
}

// Repeated headers are joined with ", " as HTTP allows for list values; stored names are lower
// case, so a caller passing any other case finds nothing and gets an empty value.
QByteArray HttpRequest::header(const QByteArray& lowerCaseName) const
{
    QByteArray value;
    for (const auto& [name, v] : headers) {
        if (name != lowerCaseName)
            continue;
        if (!value.isEmpty())
            value += ", ";
        value += v;
    }
    return value;
}

namespace {

HttpParse Refusal(int status, const QString& why)
{
    return {HttpParse::Refused, status, why};
}

} // namespace

// Resumes scanning at m_lineStart, so bytes from earlier calls are not scanned again; the default
// result means "more needed", and on Done the head is cut from the buffer so the body starts at
// offset 0.
HttpParse HttpHeadReader::read(QByteArray& in, HttpRequest& request)
{
    for (;;) {
        const qsizetype nl = in.indexOf('\n', m_lineStart);
        if (nl < 0) {
            // With no newline yet, a partial line already over the line limit, or a buffer over
            // the head limit, is refused so a client that never sends a line end cannot grow the
            // buffer without bound.
            if (in.size() - m_lineStart > kMaxLine || in.size() > kMaxHead)
                return Refusal(431, QStringLiteral("the request head is too large"));
            return {};
        }
        const QByteArray line = StripCr(in.mid(m_lineStart, nl - m_lineStart));
        m_lineStart = nl + 1;
        if (line.size() > kMaxLine || m_lineStart > kMaxHead)
            return Refusal(431, QStringLiteral("the request head is too large"));
        if (!m_sawRequestLine) {
            if (line.isEmpty())
                continue; // blank lines before a request are allowed
            if (HttpParse r = parseRequestLine(line, request); r.state == HttpParse::Refused)
                return r;
            m_sawRequestLine = true;
        } else if (line.isEmpty()) {
            in.remove(0, m_lineStart);
            m_lineStart = 0;
            return {HttpParse::Done, 0, {}};
        } else if (HttpParse r = parseHeaderLine(line, request); r.state == HttpParse::Refused) {
            return r;
        }
    }
}

HttpParse HttpHeadReader::parseRequestLine(const QByteArray& line, HttpRequest& request)
{
    // Splitting on single spaces demands exactly three parts, so doubled spaces or a missing
    // version give 400.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !IsToken(parts[0]) || parts[1].isEmpty())
        return Refusal(400, QStringLiteral("not an HTTP request"));
    if (parts[2] == "HTTP/1.1")
        request.minorVersion = 1;
    else if (parts[2] == "HTTP/1.0")
        request.minorVersion = 0;
    else
        return Refusal(parts[2].startsWith("HTTP/") ? 505 : 400, QStringLiteral("not an HTTP/1.x request"));
    request.method = parts[0];
    request.target = parts[1];
    QByteArray path = parts[1];
    // A proxy's absolute form names the host first.
    if (path.startsWith("http://") || path.startsWith("https://")) {
        const qsizetype slash = path.indexOf('/', path.indexOf("//") + 2);
        path = slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    if (!path.startsWith('/'))
        return Refusal(400, QStringLiteral("not a path"));
    const qsizetype query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    // The query is cut off before percent-decoding, so an encoded "%3F" stays in the path as '?';
    // the raw form remains in request.target.
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(path));
    return {};
}

HttpParse HttpHeadReader::parseHeaderLine(const QByteArray& line, HttpRequest& request)
{
    const qsizetype colon = line.indexOf(':');
    // A line with no colon, or one starting with ':', yields an empty name, which IsToken refuses.
    const QByteArray name = colon > 0 ? line.left(colon).toLower() : QByteArray();
    // A folded line (starting with a blank) or a name with a blank in it is not accepted: two
    // readers could take it two ways.
    if (!IsToken(name))
        return Refusal(400, QStringLiteral("a malformed header line"));
    // Only well-formed lines are counted, and the count goes on into the body reader for trailers.
    if (++m_headerLines > kMaxHeaderLines)
        return Refusal(431, QStringLiteral("too many header lines"));
    request.headers.append({name, line.mid(colon + 1).trimmed()});
    return {};
}

// Turns the framing headers into a byte count, a chunked flag or a refusal; with neither header
// present the framing keeps its defaults.
HttpFraming ReadBodyFraming(const HttpRequest& head, qint64 maxBody)
{
    HttpFraming framing;
    // Only exactly "chunked" is accepted after trimming and lowering, so a list such as "gzip,
    // chunked" gets 501.
    const QByteArray transfer = head.header("transfer-encoding").trimmed().toLower();
    const QByteArray length = head.header("content-length");
    if (!transfer.isEmpty()) {
        // Both framings at once, or chunks from an HTTP/1.0 client, leave the end of the body
        // in doubt; it is refused rather than guessed.
        if (!length.isEmpty() || head.minorVersion == 0)
            framing.refusal = Refusal(400, QStringLiteral("conflicting body framing"));
        else if (transfer != "chunked")
            framing.refusal =
                Refusal(501, QStringLiteral("transfer encoding %1").arg(QString::fromLatin1(transfer.left(40))));
        else
            framing.chunked = true;
    } else if (!length.isEmpty()) {
        // Repeated lines must agree ("12, 12").
        bool ok = true;
        qint64 value = -1;
        // "12, 12" passes with 12, while "12, 13" fails when 13 meets the earlier 12; at most 18
        // digits keeps toLongLong within qint64.
        for (const QByteArray& item : length.split(',')) {
            const QByteArray digits = item.trimmed();
            const bool digitsOnly =
                !digits.isEmpty() && digits.size() <= 18 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            const qint64 v = digitsOnly ? digits.toLongLong() : -1;
            ok = ok && digitsOnly && (value < 0 || v == value);
            value = v;
        }
        if (!ok)
            framing.refusal = Refusal(400, QStringLiteral("a malformed Content-Length"));
        // An announced length over the limit is answered before a byte of the body is read.
        else if (value > maxBody)
            framing.refusal = Refusal(413, QStringLiteral("body over the size limit"));
        else
            framing.length = value;
    }
    return framing;
}

// A chunked body starts in the Size state with nothing remaining; the head's line count is carried
// in so trailers share its limit.
HttpBodyReader::HttpBodyReader(const HttpFraming& framing, qint64 maxBody, int headerLines)
    : m_chunked(framing.chunked), m_maxBody(maxBody), m_headerLines(headerLines),
      m_remaining(framing.chunked ? 0 : framing.length)
{
}

// Consumes from position at and moves it on, leaving removal from the buffer to the caller; a null
// body discards the bytes but still counts them for the limit and the rate.
HttpParse HttpBodyReader::read(const QByteArray& in, qsizetype& at, QByteArray* body)
{
    const auto take = [&](qsizetype n) {
        if (body)
            body->append(in.constData() + at, n);
        at += n;
        m_bodyBytes += n;
    };
    const HttpParse more;
    if (!m_chunked) {
        // A Content-Length of 0 is Done on the first call without taking anything.
        const qsizetype n = qsizetype(std::min<qint64>(m_remaining, in.size() - at));
        take(n);
        m_remaining -= n;
        return m_remaining == 0 ? HttpParse{HttpParse::Done, 0, {}} : more;
    }
    for (;;) {
        switch (m_chunk) {
        case Chunk::Size:
        case Chunk::Trailer: {
            const qsizetype nl = in.indexOf('\n', at);
            if (nl < 0)
                return in.size() - at > kMaxLine ? Refusal(400, QStringLiteral("a malformed chunk")) : more;
            const QByteArray line = StripCr(in.mid(at, nl - at));
            at = nl + 1;
            if (m_chunk == Chunk::Trailer) {
                if (line.isEmpty())
                    return {HttpParse::Done, 0, {}};
                if (++m_headerLines > kMaxHeaderLines)
                    return Refusal(431, QStringLiteral("too many trailer lines"));
                continue; // trailer fields are not used
            }
            // FirstItem drops chunk extensions after ';', so "1a;x=y" gives 26; at most 15 hex
            // digits keeps the size within qint64.
            const QByteArray hex = FirstItem(line);
            bool ok = !hex.isEmpty() && hex.size() <= 15;
            const qint64 size = ok ? hex.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0)
                return Refusal(400, QStringLiteral("a malformed chunk"));
            // The limit holds for the body as it is read, before the chunk's data is taken.
            if (m_bodyBytes + size > m_maxBody)
                return Refusal(413, QStringLiteral("body over the size limit"));
            m_remaining = size;
            // A zero-size chunk ends the data; trailer lines follow until an empty one.
            m_chunk = size == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const qsizetype n = qsizetype(std::min<qint64>(m_remaining, in.size() - at));
            take(n);
            m_remaining -= n;
            if (m_remaining > 0)
                return more;
            m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd: {
            // CRLF or a lone LF closes a chunk's data; a lone '\r' waits for more, and anything
            // else is refused.
            const QByteArray end = in.mid(at, 2);
            if (end == "\r\n")
                at += 2;
            else if (end.startsWith('\n'))
                at += 1;
            else if (end.size() == 2 || (end.size() == 1 && end != "\r"))
                return Refusal(400, QStringLiteral("a malformed chunk"));
            else
                return more;
            m_chunk = Chunk::Size;
            break;
        }
        }
    }
}

// One client connection: reads requests one after another, each within its deadlines, and writes
// their replies as they are made.
class HttpConnection : public QObject
{
public:
    HttpConnection(HttpServer& server, QTcpSocket* socket) : m_server(server), m_socket(socket)
    {
        // The socket becomes a child of the connection, so it is deleted along with it.
        m_socket->setParent(this);
        m_socket->setReadBufferSize(kReadBuffer);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &HttpConnection::deadlinePassed);
        connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readable);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
        connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::gone);
        startHead();
    }

    // The service stops: a reply being written may finish, anything else ends now.
    void stopSoon()
    {
        // A draining connection disconnects once its pending bytes are written; Reply and Closing
        // are left to finish; Head, Body and Linger close at once.
        m_closeAfter = true;
        if (m_phase == Phase::Draining)
            m_socket->disconnectFromHost();
        else if (m_phase != Phase::Reply && m_phase != Phase::Closing)
            closeNow();
    }

    void closeNow()
    {
        // gone() is called directly after abort and returns early once the phase is Gone, so the
        // closing work runs a single time.
        if (m_phase == Phase::Gone)
            return;
        m_socket->abort();
        gone();
    }

private:
    // Draining: a reply is complete but not yet taken by the client; the next request's deadline
    // starts once it is.
    enum class Phase
    {
        Head,
        Body,
        Reply,
        Draining,
        Closing,
        Linger,
        Gone
    };

    const HttpLimits& limits() const { return m_server.m_limits; }

    // Resets only per-request state: m_in is kept because it may already hold the next pipelined
    // request.
    void startHead()
    {
        m_phase = Phase::Head;
        m_request = HttpRequest();
        m_head = HttpHeadReader();
        m_discardBody = false;
        m_refusal.reset();
        m_clock.start();
        m_timer.start(limits().headerMs);
    }

    void readable()
    {
        // While lingering, arriving bytes are read and thrown away so they do not pile up in the
        // socket.
        if (m_phase == Phase::Linger) {
            m_socket->readAll();
            return;
        }
        if (m_phase != Phase::Head && m_phase != Phase::Body)
            return; // the rest waits in the socket until the reply is out
        m_in += m_socket->readAll();
        if (m_phase == Phase::Head && !readHead())
            return;
        if (m_phase == Phase::Body && readBody()) {
            m_timer.stop();
            std::unique_ptr<ReplyJob> job;
            // A refusal from screen takes the place of the handler's reply; its body was read only
            // to be discarded.
            if (m_refusal) {
                job = std::move(m_refusal);
            } else {
                // The head stays here for the reply's framing; the body goes to the handler.
                HttpRequest request = m_request;
                // Copying the request and then emptying the connection's body leaves the handler's
                // copy as the body's only holder under Qt's implicit sharing.
                m_request.body = QByteArray();
                job = m_server.m_handler.handle(std::move(request));
            }
            beginReply(std::move(job), false);
        }
    }

    // True once the head is complete and the connection is reading the body.
    bool readHead()
    {
        // On a refusal refuseNow has already started the reply, so false stops readable from
        // reading a body.
        const HttpParse head = m_head.read(m_in, m_request);
        if (head.state == HttpParse::Refused)
            refuseNow(head.status, head.why);
        return head.state == HttpParse::Done && headComplete();
    }

    bool headComplete()
    {
        const HttpFraming framing = ReadBodyFraming(m_request, limits().maxBody);
        if (framing.refusal.state == HttpParse::Refused) {
            refuseNow(framing.refusal.status, framing.refusal.why);
            return false;
        }
        m_body = HttpBodyReader(framing, limits().maxBody, m_head.headerLines());
        const QByteArray connection = m_request.header("connection").toLower();
        const bool keepAlive =
            m_request.minorVersion == 1 ? !connection.contains("close") : connection.contains("keep-alive");
        m_closeAfter = !keepAlive || m_server.m_stopping;

        const bool hasBody = framing.chunked || framing.length > 0;
        const bool expectsContinue = m_request.header("expect").trimmed().toLower() == "100-continue";
        // screen lets the handler refuse on the head alone; the body is then read and discarded so
        // the next request on the connection starts where it should.
        m_refusal = m_server.m_handler.screen(m_request);
        if (m_refusal) {
            if (expectsContinue && hasBody) {
                // The client holds its body back until told: it gets the answer and the connection ends.
                beginReply(std::move(m_refusal), true);
                return false;
            }
            m_discardBody = true;
        } else if (expectsContinue && hasBody && m_request.minorVersion == 1) {
            // Only HTTP/1.1 clients get the interim reply; a refusal instead skips it and ends the
            // connection as above.
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        m_phase = Phase::Body;
        // The body's deadline is measured from the end of the head, not from the connection's
        // start.
        m_clock.start();
        armBodyDeadline();
        return true;
    }

    // True once the whole body is in. What was used is dropped from the input once per read, not
    // once per chunk: a body of tiny chunks costs no more than any other.
    bool readBody()
    {
        qsizetype at = 0;
        const HttpParse body = m_body.read(m_in, at, m_discardBody ? nullptr : &m_request.body);
        m_in.remove(0, std::min(at, m_in.size()));
        if (body.state == HttpParse::Refused) {
            refuseNow(body.status, body.why);
            return false;
        }
        if (body.state == HttpParse::More)
            armBodyDeadline();
        return body.state == HttpParse::Done;
    }

    // The body gets a grace period, then must keep up a minimum average rate: a trickle of bytes
    // cannot hold a connection for ever.
    void armBodyDeadline()
    {
        // With a grace of 10000 ms, a minimum rate of 1000 B/s and 50000 bytes read, the body is
        // due 60000 ms after the head; if 20000 ms have passed the timer gets 40000. The clamp
        // keeps the int cast within range.
        const qint64 due = limits().bodyGraceMs + m_body.bytesRead() * 1000 / limits().minBodyBytesPerSecond;
        m_timer.start(int(std::clamp<qint64>(due - m_clock.elapsed(), 0, 24 * 3600 * 1000)));
    }

    void refuseNow(int status, const QString& why)
    {
        m_timer.stop();
        beginReply(m_server.m_handler.refuse(status, why), true);
    }

    void deadlinePassed()
    {
        switch (m_phase) {
        case Phase::Head:
            // An idle connection between requests just ends; a head begun and not finished is a
            // refused request.
            if (!m_head.sawRequestLine() && m_in.trimmed().isEmpty()) {
                closeNow();
                return;
            }
            refuseNow(408, QStringLiteral("the request head did not arrive within %1 s").arg(limits().headerMs / 1000));
            return;
        case Phase::Body:
            refuseNow(408, QStringLiteral("the body arrived too slowly (%1 of %2 bytes)")
                               .arg(m_body.bytesRead())
                               .arg(m_body.chunked() ? QStringLiteral("?")
                                                     : QString::number(m_body.bytesRead() + m_body.remaining())));
            return;
        case Phase::Reply:
        // In these phases the timer is the write-stall deadline set by send and written.
        case Phase::Draining:
        case Phase::Closing:
            m_server.logLine(
                QStringLiteral("reply dropped: the client took nothing for %1 s").arg(limits().writeStallMs / 1000));
            closeNow();
            return;
        case Phase::Linger:
        case Phase::Gone:
            closeNow();
            return;
        }
    }

    void beginReply(std::unique_ptr<ReplyJob> job, bool linger)
    {
        m_phase = Phase::Reply;
        m_job = std::move(job);
        // linger is true for refusals: after the reply the sending side is shut and the connection
        // ends.
        m_lingerAfter = linger;
        m_headersSent = false;
        m_pending.clear();
        m_coder.reset();
        m_chunkedReply = false;
        m_timer.stop();
        pump();
    }

    void schedulePump()
    {
        // At most one pump is queued at a time, however many callers ask.
        if (m_pumpQueued)
            return;
        m_pumpQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_pumpQueued = false;
                pump();
            },
            Qt::QueuedConnection);
    }

    // One step of the reply; the next one comes on a later turn of the event loop, once the client
    // has taken most of what was sent.
    void pump()
    {
        // With more than the high-water mark still unsent, nothing is made; written() calls pump
        // again as the client takes bytes.
        if (m_phase != Phase::Reply || !m_job || m_socket->bytesToWrite() > kWriteHighWater)
            return;
        QByteArray out;
        const bool done = m_job->step(out);
        if (m_job->failed()) {
            closeNow();
            return;
        }
        if (m_job->streamed()) {
            if (!m_headersSent)
                sendStreamHead();
            // The coder is also called with an empty last piece so the compressed stream gets its
            // end.
            if (m_coder && (!out.isEmpty() || done))
                out = m_coder->encode(out, done);
            writeBody(out);
            // A zero-size chunk ends a chunked reply.
            if (done && m_chunkedReply)
                send("0\r\n\r\n");
        } else {
            // An unstreamed reply is gathered whole so its Content-Length is known before the head
            // is sent.
            m_pending += out;
            if (done)
                sendWhole();
        }
        if (done)
            replyFinished();
        else
            schedulePump();
    }

    QByteArray statusHead(int status) const
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
        head += "Content-Type: " + m_job->contentType + "\r\n";
        for (const auto& [name, value] : m_job->headers)
            head += name + ": " + value + "\r\n";
        return head;
    }

    QByteArray connectionHeader() const
    {
        if (m_closeAfter || m_lingerAfter)
            return "Connection: close\r\n";
        // HTTP/1.0 keeps the connection only when told so; HTTP/1.1 keeps it unless told
        // otherwise.
        return m_request.minorVersion == 0 ? "Connection: keep-alive\r\n" : "";
    }

    void sendWhole()
    {
        QByteArray head = statusHead(m_job->status);
        head += "Content-Length: " + QByteArray::number(m_pending.size()) + "\r\n";
        head += connectionHeader() + "\r\n";
        // The answer to HEAD has the length of the body it does not carry.
        send(m_request.method == "HEAD" ? head : head + m_pending);
        m_pending.clear();
    }

    void sendStreamHead()
    {
        m_headersSent = true;
        // The coding is chosen for each request from its own Accept-Encoding header.
        const QByteArray coding = ChooseContentCoding(m_request.header("accept-encoding"));
        if (coding != "identity") {
            m_coder = std::make_unique<BodyCoder>(coding == "gzip");
            // If zlib cannot be set up, the reply goes out uncompressed.
            if (!m_coder->ok())
                m_coder.reset();
        }
        QByteArray head = statusHead(m_job->status);
        if (m_coder)
            head += "Content-Encoding: " + coding + "\r\n";
        // Vary is sent whatever the choice, since the body depends on the request's
        // Accept-Encoding.
        head += "Vary: Accept-Encoding\r\n";
        // An HTTP/1.0 client reads to the end of the connection.
        m_chunkedReply = m_request.minorVersion == 1;
        if (m_chunkedReply)
            head += "Transfer-Encoding: chunked\r\n";
        else
            m_closeAfter = true;
        send(head + connectionHeader() + "\r\n");
    }

    void writeBody(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        if (m_chunkedReply)
            send(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        else
            send(bytes);
    }

    void send(const QByteArray& bytes)
    {
        m_socket->write(bytes);
        // The stall clock starts with the first bytes of a reply; written() restarts it whenever
        // the client takes some.
        if (!m_timer.isActive())
            m_timer.start(limits().writeStallMs);
    }

    void written()
    {
        // Writes of the 100 Continue answer during Body are ignored here.
        if (m_phase != Phase::Reply && m_phase != Phase::Draining && m_phase != Phase::Closing)
            return;
        const bool allOut = m_socket->bytesToWrite() == 0;
        if (allOut)
            m_timer.stop();
        else
            m_timer.start(limits().writeStallMs); // the client took something: the stall clock starts again
        if (m_phase == Phase::Reply)
            pump();
        else if (m_phase == Phase::Draining && allOut)
            nextRequest();
        else if (m_phase == Phase::Closing && m_lingerAfter && allOut)
            startLinger();
    }

    void nextRequest()
    {
        startHead();
        // A request sent right behind the last one is already waiting.
        if (!m_in.isEmpty() || m_socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &HttpConnection::readable, Qt::QueuedConnection);
    }

    void replyFinished()
    {
        m_server.logLine(m_job->logLine(true));
        m_job.reset();
        // Closing after a refusal: lingering starts now if everything is out, otherwise written()
        // starts it once the last byte leaves.
        if (m_lingerAfter) {
            m_phase = Phase::Closing;
            if (m_socket->bytesToWrite() == 0)
                startLinger();
        } else if (m_closeAfter || m_server.m_stopping) {
            m_phase = Phase::Closing;
            // disconnectFromHost waits for the pending bytes, then the disconnected signal reaches
            // gone().
            m_socket->disconnectFromHost();
        } else if (m_socket->bytesToWrite() > 0) {
            m_phase = Phase::Draining;
        } else {
            nextRequest();
        }
    }

    // After a refusal the client may still be sending: closing at once would reset the connection
    // and could destroy the reply before it is read. The sending side is closed, and what still
    // arrives is dropped for a short while.
    void startLinger()
    {
        // A stopping service does not linger; the connection ends at once.
        if (m_server.m_stopping) {
            closeNow();
            return;
        }
        m_phase = Phase::Linger;
        m_in.clear();
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        m_timer.start(limits().lingerMs);
        m_socket->readAll();
    }

    void gone()
    {
        if (m_phase == Phase::Gone)
            return;
        // A job still present means the reply was cut short, and its log line says so.
        if (m_job)
            m_server.logLine(m_job->logLine(false));
        m_job.reset();
        m_phase = Phase::Gone;
        m_timer.stop();
        m_server.connectionGone(this);
        // deleteLater because gone() usually runs inside one of the socket's signals.
        deleteLater();
    }

    HttpServer& m_server;
    QTcpSocket* m_socket;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Phase m_phase = Phase::Head;
    QByteArray m_in;

    HttpRequest m_request;
    HttpHeadReader m_head;
    // Replaced by a reader for each request's framing once its head is complete.
    HttpBodyReader m_body;
    bool m_discardBody = false;
    std::unique_ptr<ReplyJob> m_refusal;

    std::unique_ptr<ReplyJob> m_job;
    QByteArray m_pending;
    std::unique_ptr<BodyCoder> m_coder;
    bool m_headersSent = false;
    bool m_chunkedReply = false;
    bool m_closeAfter = false;
    bool m_lingerAfter = false;
    bool m_pumpQueued = false;
};

HttpServer::HttpServer(HttpHandler& handler, HttpLimits limits, QObject* parent)
    : QObject(parent), m_handler(handler), m_limits(limits)
{
    // A burst of clients must wait in the kernel's queue, not be turned away by it.
    m_server.setListenBacklogSize(SOMAXCONN);
    // Up to 1024 accepted sockets wait in Qt's own queue before acceptConnections takes them.
    m_server.setMaxPendingConnections(1024);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
    m_graceTimer.setSingleShot(true);
    connect(&m_graceTimer, &QTimer::timeout, this, [this] {
        // The list is copied because closeNow leads to connectionGone, which removes entries from
        // m_connections.
        for (HttpConnection* connection : QList<HttpConnection*>(m_connections))
            connection->closeNow();
        checkStopped();
    });
}

HttpServer::~HttpServer()
{
    for (HttpConnection* connection : QList<HttpConnection*>(m_connections))
        delete connection;
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

void HttpServer::acceptConnections()
{
    // Once the limit is reached the loop stops; connections not taken wait until connectionGone
    // resumes accepting.
    while (m_server.hasPendingConnections()) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        if (m_stopping) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.append(new HttpConnection(*this, socket));
        if (m_connections.size() >= m_limits.maxConnections) {
            m_server.pauseAccepting();
            break;
        }
    }
}

void HttpServer::connectionGone(HttpConnection* connection)
{
    m_connections.removeOne(connection);
    if (!m_stopping && m_connections.size() < m_limits.maxConnections)
        m_server.resumeAccepting();
    checkStopped();
}

void HttpServer::stop(int graceMs)
{
    if (m_stopping)
        return;
    m_stopping = true;
    // Closing the listener stops new connections; any that arrive before that are aborted in
    // acceptConnections.
    m_server.close();
    for (HttpConnection* connection : QList<HttpConnection*>(m_connections))
        connection->stopSoon();
    // When the grace period ends, every remaining connection is closed, finished or not.
    m_graceTimer.start(graceMs);
    checkStopped();
}

void HttpServer::checkStopped()
{
    // stopped is announced only once, and queued so it is emitted on a later turn even when stop()
    // finds no connections left.
    if (!m_stopping || !m_connections.isEmpty() || m_announced)
        return;
    m_announced = true;
    m_graceTimer.stop();
    QMetaObject::invokeMethod(this, &HttpServer::stopped, Qt::QueuedConnection);
}

namespace {

// The parameters after the first item of a header value; quoted values are taken as they stand
// (clients do not escape the backslashes of a Windows path).
QList<std::pair<QByteArray, QByteArray>> HeaderParameters(const QByteArray& value)
{
    QList<std::pair<QByteArray, QByteArray>> params;
    // Scanning starts at the first ';', skipping the first item: `form-data; name="f";
    // filename="a.txt"` gives (name, f) and (filename, a.txt).
    qsizetype i = value.indexOf(';');
    while (i >= 0 && i < value.size()) {
        ++i;
        while (i < value.size() && (value.at(i) == ' ' || value.at(i) == '\t'))
            ++i;
        qsizetype j = i;
        while (j < value.size() && value.at(j) != '=' && value.at(j) != ';')
            ++j;
        const QByteArray key = value.mid(i, j - i).trimmed().toLower();
        QByteArray v;
        if (j < value.size() && value.at(j) == '=') {
            ++j;
            while (j < value.size() && (value.at(j) == ' ' || value.at(j) == '\t'))
                ++j;
            if (j < value.size() && value.at(j) == '"') {
                const qsizetype close = value.indexOf('"', j + 1);
                // An unclosed quote makes the whole list empty rather than guessing where the
                // value ends.
                if (close < 0)
                    return {};
                v = value.mid(j + 1, close - j - 1);
                j = close + 1;
            } else {
                const qsizetype end = value.indexOf(';', j);
                v = value.mid(j, end < 0 ? -1 : end - j).trimmed();
                j = end < 0 ? value.size() : end;
            }
        }
        if (!key.isEmpty())
            params.append({key, v});
        i = value.indexOf(';', j);
    }
    return params;
}

} // namespace

std::optional<QList<FormPart>> ParseMultipartForm(const QByteArray& contentType, const QByteArray& body)
{
    if (FirstItem(contentType).trimmed().toLower() != "multipart/form-data")
        return std::nullopt;
    QByteArray boundary;
    for (const auto& [key, value] : HeaderParameters(contentType))
        if (key == "boundary")
            boundary = value;
    if (boundary.isEmpty() || boundary.size() > 200)
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray nextDelimiter = "\r\n" + delimiter;
    qsizetype pos = 0;
    // A preamble before the first delimiter is allowed; the delimiter is then found behind its
    // CRLF, and the 2 skips that CRLF.
    if (!body.startsWith(delimiter)) {
        pos = body.indexOf(nextDelimiter);
        if (pos < 0)
            return std::nullopt;
        pos += 2;
    }
    QList<FormPart> parts;
    for (;;) {
        pos += delimiter.size();
        // "--" right after a delimiter closes the form, returning the parts so far, possibly none.
        if (body.mid(pos, 2) == "--")
            return parts;
        // Blanks after a delimiter are skipped before the line end it must have.
        while (pos < body.size() && (body.at(pos) == ' ' || body.at(pos) == '\t'))
            ++pos;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        qsizetype contentStart = 0;
        QByteArray head;
        // A part whose headers are empty carries no name and is refused below.
        if (body.mid(pos, 2) == "\r\n") {
            contentStart = pos + 2;
        } else {
            const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
            if (headEnd < 0)
                return std::nullopt;
            head = body.mid(pos, headEnd - pos);
            contentStart = headEnd + 4;
        }
        FormPart part;
        bool named = false;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = StripCr(line);
            const qsizetype colon = l.indexOf(':');
            if (colon <= 0 || l.left(colon).trimmed().toLower() != "content-disposition")
                continue;
            const QByteArray value = l.mid(colon + 1).trimmed();
            // A disposition other than form-data refuses the whole form, not just the part.
            if (FirstItem(value).trimmed().toLower() != "form-data")
                return std::nullopt;
            for (const auto& [key, v] : HeaderParameters(value)) {
                if (key == "name") {
                    part.name = v;
                    named = true;
                } else if (key == "filename") {
                    part.fileName = v;
                }
            }
        }
        if (!named)
            return std::nullopt;
        const qsizetype next = body.indexOf(nextDelimiter, contentStart);
        if (next < 0)
            return std::nullopt;
        // The content ends before the CRLF that precedes the next delimiter, so that CRLF belongs
        // to the delimiter.
        part.content = body.mid(contentStart, next - contentStart);
        parts.append(std::move(part));
        // pos is left at the delimiter itself; the loop then steps over it.
        pos = next + 2;
    }
}

QByteArray ChooseContentCoding(const QByteArray& acceptEncoding)
{
    double gzip = -1;
    double deflate = -1;
    double any = -1;
    // "gzip;q=0.5, deflate" gives deflate (1 beats 0.5); "*;q=0.8" gives gzip, which wins ties;
    // "gzip;q=0" alone gives identity. A q value that fails to parse counts as 0, which rules that
    // coding out.
    for (const QByteArray& item : acceptEncoding.split(',')) {
        const QByteArray coding = FirstItem(item).trimmed().toLower();
        double q = 1;
        for (const auto& [key, value] : HeaderParameters(item))
            if (key == "q")
                q = value.toDouble();
        if (coding == "gzip" || coding == "x-gzip")
            gzip = q;
        else if (coding == "deflate")
            deflate = q;
        else if (coding == "*")
            any = q;
    }
    if (gzip < 0)
        gzip = any;
    if (deflate < 0)
        deflate = any;
    if (gzip > 0 && gzip >= deflate)
        return "gzip";
    if (deflate > 0)
        return "deflate";
    return "identity";
}

} // namespace quillon::tools
