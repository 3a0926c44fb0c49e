/*
 * Decides whether the sync service can be reached. ProbeHost tries a TCP connection to the
 * service's own port, and only after a failure does it use the network interfaces and the socket
 * error to tell no network, unknown host and not answering apart. EndpointPort derives the port
 * from a URL, and DefaultProbeConfig takes it from the app state's web endpoint.
 * ReachabilityMonitor runs at most one probe at a time on a single-thread pool and queues each
 * result back to its own thread through deliver. Requests made while a probe runs collapse into
 * one follow-up probe of the latest host.
 */
#include "Reachability.h"

#include "AppState.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUrl>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon {

quint16 EndpointPort(const QString& url)
{
    const QUrl u(url);
    return quint16(u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

ProbeConfig DefaultProbeConfig()
{
    ProbeConfig c;
    c.port = EndpointPort(appState().WebEndpoint);
    return c;
}

bool HasNetworkConnection()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        // Only an interface that is up, running and not loopback counts; if there is none, the
        // answer is false.
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
            !(flags & QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

bool IsLoopbackHost(const QString& host)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address.isLoopback();
    const QString name = host.toLower();
    return name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"));
}

bool TcpConnectProbe(const QString& host, quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    const bool ok = socket.waitForConnected(timeoutMs);
    // Closes the socket at once, whether or not the connection was made.
    socket.abort();
    return ok;
}

namespace {

// The one's-complement Internet checksum over big-endian 16-bit words, with an odd last byte
// padded by a zero low byte. Carries are folded back until the sum fits: 0x1fffe folds to 0xffff,
// whose complement is 0.
quint16 checksum(const unsigned char* data, size_t size)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i] << 8 | data[i + 1]);
    if (size & 1)
        sum += quint32(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

} // namespace

// Returns 1 when an echo reply arrives. It returns 0 when the name does not resolve, nothing
// answers in time, or the reply is of another type. It returns -1 for a non-IPv4 address or when
// the ping socket cannot be opened or is not permitted.
int IcmpEchoProbe(const QString& host, int timeoutMs)
{
    QHostAddress address;
    if (!address.setAddress(host)) {
        // A name is resolved to its first IPv4 address; a name with only IPv6 addresses leaves the
        // address null and gives 0.
        const QHostInfo info = QHostInfo::fromName(host);
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a;
                break;
            }
        if (address.isNull())
            return 0; // the name does not resolve
    }
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return -1;

    // An unprivileged ping socket; the kernel fills in the identifier and checks the reply.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
        return -1;
    // An 8-byte header of type, code, checksum, identifier and sequence, all zero but the type,
    // followed by 32 payload bytes cycling 'a' to 'w'.
    unsigned char packet[8 + 32] = {};
    packet[0] = ICMP_ECHO;
    for (size_t i = 8; i < sizeof packet; ++i)
        packet[i] = static_cast<unsigned char>('a' + (i - 8) % 23);
    // The checksum is computed while its own field is still zero, then stored big-endian in bytes
    // 2 and 3.
    const quint16 sum = checksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum & 0xff);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    int result = 0;
    if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) {
        pollfd p{fd, POLLIN, 0};
        // A timeout (0) or a poll error (-1) leaves the result at 0.
        if (::poll(&p, 1, timeoutMs) > 0) {
            unsigned char reply[512];
            const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
            result = (n > 0 && reply[0] == ICMP_ECHOREPLY) ? 1 : 0;
        }
    } else if (errno == EACCES || errno == EPERM) {
        result = -1;
    }
    ::close(fd);
    return result;
}

ProbeResult ProbeHost(const QString& host, const ProbeConfig& config)
{
    // With no host to try, only the interfaces decide.
    if (host.isEmpty())
        return HasNetworkConnection() ? ProbeResult::Reachable : ProbeResult::NoNetwork;
    // The service's own port is what the exchange needs: a host that answers an echo or another
    // port while the service is down is of no use.
    QTcpSocket socket;
    socket.connectToHost(host, config.port);
    const bool connected = socket.waitForConnected(config.connectTimeoutMs);
    // The error is taken before abort, so it describes the connection attempt itself.
    const QAbstractSocket::SocketError error = socket.error();
    socket.abort();
    if (connected)
        return ProbeResult::Reachable;
    // The interfaces are looked at only now: a wrong guess from them must never hide a service
    // that answers.
    if (!IsLoopbackHost(host) && !HasNetworkConnection())
        return ProbeResult::NoNetwork;
    // With a network present, a failed lookup is UnknownHost; a refusal, a timeout or any other
    // error is NotAnswering.
    return error == QAbstractSocket::HostNotFoundError ? ProbeResult::UnknownHost : ProbeResult::NotAnswering;
}

ProbeResult ProbeEndpoint(const QString& url, int timeoutMs)
{
    ProbeConfig config;
    config.port = EndpointPort(url);
    config.connectTimeoutMs = timeoutMs;
    return ProbeHost(QUrl(url).host(), config);
}

QString ProbeResultText(ProbeResult result, const QString& host, quint16 port)
{
    // An IPv6 literal contains ':' and is bracketed, so "::1" with port 443 becomes "[::1]:443".
    const QString where = (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
                          QLatin1Char(':') + QString::number(port);
    switch (result) {
    case ProbeResult::Reachable:
        return tr2(QStringLiteral("O serviço de sincronização em %1 responde."),
                   QStringLiteral("The sync service at %1 answers."))
            .arg(where);
    case ProbeResult::NoNetwork:
        return tr2(QStringLiteral("Não há conexão de rede."), QStringLiteral("There is no network connection."));
    case ProbeResult::UnknownHost:
        return tr2(QStringLiteral("O servidor %1 não foi encontrado."), QStringLiteral("The host %1 was not found."))
            .arg(host);
    case ProbeResult::NotAnswering:
        // NotAnswering, like any value outside the cases, gets the shared text below.
        break;
    }
    return tr2(QStringLiteral("O serviço de sincronização em %1 não responde."),
               QStringLiteral("The sync service at %1 is not answering."))
        .arg(where);
}

bool IsInternetReachable(const QString& host)
{
    return IsInternetReachable(host, DefaultProbeConfig());
}

bool IsInternetReachable(const QString& host, const ProbeConfig& config)
{
    return ProbeHost(host, config) == ProbeResult::Reachable;
}

ReachabilityMonitor::ReachabilityMonitor(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
}

ReachabilityMonitor::~ReachabilityMonitor()
{
    // The worker posts its answer to this object; it must be done before the object goes.
    m_pool.waitForDone();
}

void ReachabilityMonitor::setProbeFunction(std::function<bool(const QString&)> fn)
{
    // A null function makes each start use ProbeHost again with the endpoint's config.
    if (!fn) {
        m_fn = nullptr;
        return;
    }
    // The adapter can only yield Reachable or NotAnswering, never NoNetwork or UnknownHost.
    m_fn = [fn = std::move(fn)](const QString& host) {
        return fn(host) ? ProbeResult::Reachable : ProbeResult::NotAnswering;
    };
}

void ReachabilityMonitor::probe(const QString& host)
{
    const QString h = host.isEmpty() ? probeHost() : host;
    // While a probe runs, only the last requested host is kept, so many calls become one follow-up
    // probe.
    if (m_running) {
        m_again = true;
        m_pendingHost = h;
        return;
    }
    start(h);
}

void ReachabilityMonitor::start(const QString& host)
{
    m_running = true;
    // The endpoint's port is read here, on the window's thread, not by the worker.
    std::function<ProbeResult(const QString&)> fn = m_fn;
    if (!fn) {
        const ProbeConfig config = DefaultProbeConfig();
        fn = [config](const QString& h) { return ProbeHost(h, config); };
    }
    m_pool.start([this, fn, host] {
        const ProbeResult result = fn(host);
        // Queued, so deliver and the members it sets run on this object's thread, not on the
        // worker.
        QMetaObject::invokeMethod(
            this, [this, result] { deliver(result); }, Qt::QueuedConnection);
    });
}

void ReachabilityMonitor::deliver(ProbeResult result)
{
    m_running = false;
    const bool wasKnown = m_hasResult;
    const bool before = m_available;
    const bool available = result == ProbeResult::Reachable;
    m_result = result;
    m_available = available;
    m_hasResult = true;
    // The follow-up starts before the signals, so m_running is already true again while their
    // slots run.
    if (m_again) {
        m_again = false;
        start(m_pendingHost);
    }
    // changed is emitted only for the first result or when availability flips; finished is emitted
    // after every result.
    if (!wasKnown || before != available)
        emit changed(available);
    emit finished(available);
}

void ReachabilityMonitor::waitForIdle()
{
    // It loops because deliver may start a follow-up. sendPostedEvents runs the queued deliver for
    // this object right away.
    while (m_running) {
        m_pool.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}

} // namespace quillon
