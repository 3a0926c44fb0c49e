#include "Reachability.h"

#include "AppState.h"
#include "TextTools.h"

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

ProbeConfig DefaultProbeConfig()
{
    ProbeConfig c;
    const QUrl url(appState().WebEndpoint);
    c.namePort = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    return c;
}

bool HasNetworkConnection()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
            !(flags & QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

bool TcpConnectProbe(const QString& host, quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    const bool ok = socket.waitForConnected(timeoutMs);
    socket.abort();
    return ok;
}

namespace {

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

int IcmpEchoProbe(const QString& host, int timeoutMs)
{
    QHostAddress address;
    if (!address.setAddress(host)) {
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
    unsigned char packet[8 + 32] = {};
    packet[0] = ICMP_ECHO;
    for (size_t i = 8; i < sizeof packet; ++i)
        packet[i] = static_cast<unsigned char>('a' + (i - 8) % 23);
    const quint16 sum = checksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum & 0xff);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address.toIPv4Address());
    int result = 0;
    if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) {
        pollfd p{fd, POLLIN, 0};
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

bool IsInternetReachable(const QString& host)
{
    return IsInternetReachable(host, DefaultProbeConfig());
}

bool IsInternetReachable(const QString& host, const ProbeConfig& config)
{
    if (host.isEmpty())
        return HasNetworkConnection();
    if (KeepAllowedChars(host, QStringLiteral("0123456789."), 0) == host)
        return TcpConnectProbe(host, config.addressPort, config.connectTimeoutMs);
    if (config.useIcmp) {
        const int echo = IcmpEchoProbe(host, config.echoTimeoutMs);
        if (echo >= 0)
            return echo == 1;
    }
    return TcpConnectProbe(host, config.namePort, config.connectTimeoutMs);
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

void ReachabilityMonitor::probe(const QString& host)
{
    const QString h = host.isEmpty() ? probeHost() : host;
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
    std::function<bool(const QString&)> fn = m_fn;
    if (!fn) {
        const ProbeConfig config = DefaultProbeConfig();
        fn = [config](const QString& h) { return IsInternetReachable(h, config); };
    }
    m_pool.start([this, fn, host] {
        const bool result = fn(host);
        QMetaObject::invokeMethod(
            this, [this, result] { deliver(result); }, Qt::QueuedConnection);
    });
}

void ReachabilityMonitor::deliver(bool result)
{
    m_running = false;
    const bool wasKnown = m_hasResult;
    const bool before = m_available;
    m_available = result;
    m_hasResult = true;
    if (m_again) {
        m_again = false;
        start(m_pendingHost);
    }
    if (!wasKnown || before != result)
        emit changed(result);
    emit finished(result);
}

void ReachabilityMonitor::waitForIdle()
{
    while (m_running) {
        m_pool.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}

} // namespace quillon
