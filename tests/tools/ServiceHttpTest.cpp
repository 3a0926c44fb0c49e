// The service's HTTP layer as clients, slow clients and hostile ones meet it: framing, limits,
// deadlines, bursts and a stop, always against the real quillon-syncd on loopback.
#include "ToolsFixture.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

using namespace quillon::test;

namespace {

// Raw bytes on a fresh connection; everything the service sends until it closes the connection.
QByteArray Exchange(int port, const QByteArray& request, int timeoutMs = 10000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write(request);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Reads in 100 ms slices until the peer closes or the timeout passes, so a service that keeps
    // the connection open fails the check below instead of hanging the test.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << "the service did not close the connection";
    // A last readAll picks up bytes that arrived together with the close.
    return answer + socket.readAll();
}

QByteArray Post(const QByteArray& headers, const QByteArray& body = {})
{
    // Each header in headers must end in CRLF; the CRLF added here ends the head before the body.
    return "POST /Quillon/websync.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

QByteArray WithLength(const QByteArray& body, const QByteArray& extra = {})
{
    // Content-Length is taken from the body itself; extra headers follow it and must end in CRLF
    // themselves.
    return Post("Content-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra, body);
}

QByteArray OneByteChunks(const QByteArray& body)
{
    // Every byte becomes a chunk of size 1, closed by the zero chunk and an empty trailer; "ab"
    // becomes 1 CRLF a CRLF 1 CRLF b CRLF 0 CRLF CRLF.
    QByteArray out;
    for (char c : body)
        out += "1\r\n" + QByteArray(1, c) + "\r\n";
    return out + "0\r\n\r\n";
}

// Runs the event loop until `done` holds or the time is up.
void Until(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        // Each pass runs a fresh event loop for 50 ms, so socket signals and timers get delivered
        // before done is checked again.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

TEST_F(ServiceTest, RawRequestsAreFramedAndRefusedAsHttpSays)
{
    const QByteArray ask = requestBody(QStringLiteral("bob"), QStringLiteral("bob-pw"), "<Request>Responses</Request>");
    const QByteArray served = "<DataFile>Responses</DataFile>";
    // Connection: close makes the service end the connection after its reply, which Exchange waits
    // for.
    QByteArray chunked = "Content-Type: text/xml\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";
    // Three chunks: the first 20 bytes with a chunk extension, the next size minus 21 bytes, then
    // the last byte, followed by a trailer field after the zero chunk; a 100-byte body gives sizes
    // 14, 4f and 1 in hex.
    const QByteArray threeChunks = QByteArray::number(20, 16) + ";name=value\r\n" + ask.left(20) + "\r\n" +
                                   QByteArray::number(ask.size() - 21, 16) + "\r\n" + ask.mid(20, ask.size() - 21) +
                                   "\r\n1\r\n" + ask.right(1) + "\r\n0\r\nX-Checksum: none\r\n\r\n";
    struct Case
    {
        const char* what;
        QByteArray request;
        QList<QByteArray> statuses; // every status line of the answer, in order
        // Bytes the answer must contain, and bytes it must not contain unless this field is empty.
        QByteArray contains;
        QByteArray lacks;
    };
    // The oversized head is ten 7,000-byte X-Pad lines, about 70 KB; the hex chunk size 5000000
    // announces 80 MB before any of it is sent.
    const Case cases[] = {
        {"two requests back to back on one connection",
         WithLength(ask) + WithLength(ask, "Connection: close\r\n"),
         {"HTTP/1.1 200", "HTTP/1.1 200"},
         served,
         {}},
        {"HTTP/1.0: the reply runs to the end of the connection, not in chunks",
         "POST /Quillon/websync.asp HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " +
             QByteArray::number(ask.size()) + "\r\n\r\n" + ask,
         {"HTTP/1.1 200"},
         served,
         "chunked"},
        {"a client that waits to be told to go on",
         WithLength(ask, "Expect: 100-continue\r\nConnection: close\r\n"),
         {"HTTP/1.1 100 Continue", "HTTP/1.1 200"},
         served,
         {}},
        {"a body in chunks, with an extension and a trailer", Post(chunked, threeChunks), {"HTTP/1.1 200"}, served, {}},
        {"a body in one-byte chunks", Post(chunked, OneByteChunks(ask)), {"HTTP/1.1 200"}, served, {}},
        {"a chunk announced over the size limit",
         Post(chunked, "5000000\r\n<Survey"),
         {"HTTP/1.1 413"},
         "<Error>Request too large</Error>",
         {}},
        {"a chunk size that is no number",
         Post(chunked, "zz\r\n<Survey/>\r\n0\r\n\r\n"),
         {"HTTP/1.1 400"},
         "<Error>",
         {}},
        {"both a length and chunks",
         Post("Content-Type: text/xml\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"),
         {"HTTP/1.1 400"},
         "<Error>",
         {}},
        {"lengths that disagree",
         Post("Content-Type: text/xml\r\nContent-Length: 5, 6\r\n", "<a/>"),
         {"HTTP/1.1 400"},
         "<Error>",
         {}},
        {"a transfer coding other than chunked",
         Post("Content-Type: text/xml\r\nTransfer-Encoding: gzip\r\n"),
         {"HTTP/1.1 501"},
         "<Error>",
         {}},
        {"HEAD: the head of a refusal, without its body",
         "HEAD /Quillon/websync.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         {"HTTP/1.1 405"},
         "Allow: POST",
         "\r\n\r\nMethod Not Allowed"},
        {"not HTTP at all", "HELLO\r\n\r\n", {"HTTP/1.1 400"}, "<Error>", {}},
        {"another version of HTTP", "POST /Quillon/websync.asp HTTP/2.0\r\n\r\n", {"HTTP/1.1 505"}, "<Error>", {}},
        {"a head of more than 64 KB",
         Post(("X-Pad: " + QByteArray(7000, 'c') + "\r\n").repeated(10)),
         {"HTTP/1.1 431"},
         "<Error>",
         {}},
        {"a folded header line", Post("Content-Type: text/xml\r\n continued\r\n"), {"HTTP/1.1 400"}, "<Error>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray answer = Exchange(m_port, c.request);
        QList<QByteArray> statuses; // each cut to the length of the one expected in its place
        // Each status line is either at the very start or follows a CRLF, and is cut to the length
        // of the status expected in its place, or to twelve bytes for an unexpected extra one, so
        // only the codes are compared.
        for (qsizetype at = answer.startsWith("HTTP/1.") ? 0 : -1; at >= 0;
             at = answer.indexOf("\r\nHTTP/1.", at + 1) >= 0 ? answer.indexOf("\r\nHTTP/1.", at + 1) + 2 : -1)
            statuses.append(answer.mid(at, c.statuses.value(statuses.size(), "HTTP/1.1 xxx").size()));
        EXPECT_EQ(statuses, c.statuses) << answer.left(600).toStdString();
        EXPECT_TRUE(answer.contains(c.contains)) << answer.left(600).toStdString();
        if (!c.lacks.isEmpty()) {
            EXPECT_FALSE(answer.contains(c.lacks)) << answer.left(600).toStdString();
        }
        // A 200 reply must be complete, ending either in the closing survey tag or in the zero
        // chunk of a chunked body.
        if (answer.contains("HTTP/1.1 200")) {
            EXPECT_TRUE(answer.trimmed().endsWith("</Survey>") || answer.endsWith("0\r\n\r\n")) << "a whole reply";
        }
    }
    // The service is none the worse for them.
    EXPECT_EQ(ParseReply(download(QStringLiteral("bob"), QStringLiteral("bob-pw"))).child(QStringLiteral("DataFile")),
              QStringLiteral("Responses"));
}

TEST_F(ServiceTest, AChunkedBodyStopsBeingReadAtTheSizeLimit)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // A head with chunked framing and no length, so the body never has to end.
    socket.write(Post("Content-Type: text/xml\r\nTransfer-Encoding: chunked\r\n"));
    // A client that sends without end, a megabyte a chunk, and looks for an answer as it goes.
    const QByteArray chunk = QByteArray::number(1 << 20, 16) + "\r\n" + QByteArray(1 << 20, 'x') + "\r\n";
    constexpr qint64 kMegabyte = 1 << 20;
    qint64 queued = 0;
    QByteArray answer;
    while (queued < 256 * kMegabyte && !answer.contains("</Survey>") &&
           socket.state() == QAbstractSocket::ConnectedState) {
        socket.write(chunk);
        queued += chunk.size();
        // Waits while more than 4 MB is still unsent; once the service stops reading, the wait
        // times out and the check below ends the loop.
        while (socket.bytesToWrite() > 4 * kMegabyte && socket.waitForBytesWritten(3000)) {
        }
        answer += socket.readAll();
        if (socket.bytesToWrite() > 4 * kMegabyte)
            break; // the service takes nothing more
    }
    while (!answer.contains("</Survey>") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    // Bytes queued minus bytes still unsent is what left this process, an upper bound on what the
    // service read.
    const qint64 delivered = queued - socket.bytesToWrite();
    std::cout << "[          ] the service took " << delivered / kMegabyte << " MB of the endless chunked body"
              << std::endl;
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.left(300).toStdString();
    EXPECT_TRUE(answer.contains("<Error>Request too large</Error>")) << answer.left(300).toStdString();
    // 64 MB read, and no more than what the sockets' buffers hold on top.
    EXPECT_LT(delivered, 100 * kMegabyte);
    // Closes at once and discards the unsent remainder before the service is asked again.
    socket.abort();
    EXPECT_EQ(ParseReply(download(QStringLiteral("bob"), QStringLiteral("bob-pw"))).child(QStringLiteral("DataFile")),
              QStringLiteral("Responses"));
}

// Clients that send their request a little at a time, for ever: a line of the head, or a byte of
// the body, every second.
struct Trickler
{
    // Held by pointer so the vector can move its clients, since a QTcpSocket can be neither copied
    // nor moved.
    std::unique_ptr<QTcpSocket> socket;
    // True for clients that send a whole head with a Content-Length of 100000 and then drip body
    // bytes.
    bool inBody = false;
    // Drips written so far, head lines or body bytes.
    int sent = 0;
    // Everything the service sent back, gathered on each drip and at the end.
    QByteArray answer;
};

std::vector<Trickler> StartTricklers(int port, int inHead, int inBody)
{
    // The first inHead clients send only the request line; the rest send a whole head and one byte
    // of the body.
    std::vector<Trickler> clients;
    for (int i = 0; i < inHead + inBody; ++i) {
        Trickler t{std::make_unique<QTcpSocket>(), i >= inHead, 0, {}};
        t.socket->connectToHost(QHostAddress::LocalHost, quint16(port));
        EXPECT_TRUE(t.socket->waitForConnected(5000));
        t.socket->write(t.inBody ? Post("Content-Type: text/xml\r\nContent-Length: 100000\r\n", "<")
                                 : QByteArray("POST /Quillon/websync.asp HTTP/1.1\r\n"));
        t.socket->flush();
        clients.push_back(std::move(t));
    }
    return clients;
}

void Trickle(std::vector<Trickler>& clients)
{
    // One drip per client that is still connected, after collecting what it has received; closed
    // clients keep their answer and are skipped.
    for (Trickler& t : clients) {
        t.answer += t.socket->readAll();
        if (t.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // Head lines are numbered X-Line-0, X-Line-1 and so on, so no header name repeats.
        t.socket->write(t.inBody ? QByteArray("a") : "X-Line-" + QByteArray::number(t.sent) + ": 1\r\n");
        ++t.sent;
    }
}

TEST_F(ServiceTest, SlowClientsNeitherHoldUpOthersNorStayForEver)
{
    // Sixteen clients stall in the head and eight in the body.
    std::vector<Trickler> clients = StartTricklers(m_port, 16, 8);
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] { Trickle(clients); });
    // One drip per second, whenever the event loop runs.
    drip.start(1000);

    // Another user is served at once, while every slow client is still there.
    EXPECT_EQ(ParseReply(download(QStringLiteral("bob"), QStringLiteral("bob-pw"))).child(QStringLiteral("DataFile")),
              QStringLiteral("Responses"));
    for (const Trickler& t : clients)
        EXPECT_EQ(t.socket->state(), QAbstractSocket::ConnectedState);

    // They keep sending, yet each is answered and let go once its request is out of time.
    QElapsedTimer clock;
    clock.start();
    // Waits up to 40 s for the service to close every slow client.
    Until(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const Trickler& t) { return t.socket->state() != QAbstractSocket::ConnectedState; });
        },
        40000);
    std::cout << "[          ] the slow clients were let go after " << clock.elapsed() << " ms" << std::endl;
    for (Trickler& t : clients) {
        SCOPED_TRACE(t.inBody ? "slow body" : "slow head");
        t.answer += t.socket->readAll();
        EXPECT_EQ(t.socket->state(), QAbstractSocket::UnconnectedState);
        EXPECT_TRUE(t.answer.startsWith("HTTP/1.1 408")) << t.answer.left(200).toStdString();
        EXPECT_TRUE(t.answer.contains("<Error>Request timed out</Error>")) << t.answer.left(300).toStdString();
        // Still sending when cut off: a whole deadline, not a pause between reads, ended it.
        EXPECT_GE(t.sent, 3);
    }
    EXPECT_EQ(ParseReply(download(QStringLiteral("bob"), QStringLiteral("bob-pw"))).child(QStringLiteral("DataFile")),
              QStringLiteral("Responses"));
}

TEST_F(ServiceTest, StopsAtOnceWhateverTheClientsAreDoing)
{
    placeSurvey(QStringLiteral("bob"));
    // Thirty sessions of 300 respondents each give the account a backlog large enough that its
    // download is still being sent when the signal arrives.
    ASSERT_EQ(device({QStringLiteral("--user"), QStringLiteral("bob"), QStringLiteral("--sessions"),
                      QStringLiteral("30"), QStringLiteral("--respondents"), QStringLiteral("300")})
                  .code,
              0);
    std::vector<Trickler> clients = StartTricklers(m_port, 6, 6);
    // An idle connection, and one that asked for the backlog and reads nothing of it.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    ASSERT_TRUE(idle.waitForConnected(5000));
    QTcpSocket stuck;
    // A 4096-byte read buffer stops the socket from taking in the reply, so the service's sending
    // stays pending.
    stuck.setReadBufferSize(4096);
    stuck.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    ASSERT_TRUE(stuck.waitForConnected(5000));
    stuck.write(
        WithLength(requestBody(QStringLiteral("bob"), QStringLiteral("bob-pw"), "<Request>Responses</Request>")));
    // The first bytes of the reply show the download is under way.
    ASSERT_TRUE(stuck.waitForReadyRead(5000));
    // Two drips leave the slow clients partway through their requests.
    Trickle(clients);
    Trickle(clients);

    QElapsedTimer clock;
    clock.start();
    // SIGTERM is sent through the POSIX kill call to the service's process id.
    ASSERT_EQ(::kill(pid_t(m_service.processId()), SIGTERM), 0);
    // The service must exit within 3 s despite the idle, stuck and slow clients.
    ASSERT_TRUE(m_service.waitForFinished(3000)) << "still running with its clients there";
    std::cout << "[          ] stopped " << clock.elapsed() << " ms after SIGTERM" << std::endl;
    EXPECT_EQ(m_service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_service.exitCode(), 0);
    const QByteArray log = m_service.readAllStandardError();
    EXPECT_TRUE(log.contains("stopped")) << log.toStdString();
    EXPECT_TRUE(log.contains("download for bob broken off")) << log.toStdString();
}

TEST_F(ServiceTest, ABurstOfConnectionsIsServedInFull)
{
    const QByteArray request =
        WithLength(requestBody(QStringLiteral("bob"), QStringLiteral("bob-pw"), "<Request>Responses</Request>"),
                   "Connection: close\r\n");
    // Two hundred clients, each sending one request with Connection: close.
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> answers(kClients);
    QStringList errors;
    int closed = 0;
    for (int i = 0; i < kClients; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = socket.get();
        // Each socket writes its request only once its connection is made, from the event loop.
        QObject::connect(s, &QTcpSocket::connected, [s, &request] { s->write(request); });
        QObject::connect(s, &QTcpSocket::readyRead, [s, &answers, i] { answers[size_t(i)] += s->readAll(); });
        // The service closing the connection is expected after Connection: close; any other error
        // is recorded.
        QObject::connect(s, &QTcpSocket::errorOccurred, [s, &errors](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                errors.append(s->errorString());
        });
        QObject::connect(s, &QTcpSocket::disconnected, [&closed] { ++closed; });
        sockets.push_back(std::move(socket));
    }
    // All at once: every connect is under way before the first is answered.
    for (auto& s : sockets)
        s->connectToHost(QHostAddress::LocalHost, quint16(m_port));
    // Done when every socket has either disconnected or failed, or after 30 s.
    Until([&] { return closed + errors.size() >= kClients; }, 30000);
    int whole = 0;
    for (const QByteArray& a : answers)
        whole += a.startsWith("HTTP/1.1 200") && a.contains("</Survey>") && a.endsWith("\r\n0\r\n\r\n") ? 1 : 0;
    EXPECT_EQ(whole, kClients);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral("; ")).toStdString();
}

} // namespace
