/*
 * Checks the host probes against local listening sockets. An open QTcpServer port is expected to
 * be Reachable, and a port that was listened on and then closed to be NotAnswering. An
 * unresolvable name or an unrouted address gives UnknownHost, NotAnswering or NoNetwork, depending
 * on whether the machine has a network. The tests also cover how the probe port follows the
 * configured endpoint, which hosts count as loopback, the ICMP echo probe, and
 * ReachabilityMonitor, which keeps its last result and reports only changes in availability.
 * TestHome gives each test its own settings, so appState() edits stay within one test.
 */
#include "Reachability.h"

#include "TestHome.h"

#include <QTcpServer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

using ReachabilityTest = TestHome;

TEST_F(ReachabilityTest, AddressesAndNamesAreProbedOnTheGivenPort)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 open = server.serverPort();
    // A second server is opened and closed at once to obtain a port on which nothing listens.
    QTcpServer closedServer;
    ASSERT_TRUE(closedServer.listen(QHostAddress::LocalHost));
    const quint16 closed = closedServer.serverPort();
    closedServer.close();
    // The expected results for the unresolvable name and the unrouted address depend on whether a
    // network is up.
    const bool network = HasNetworkConnection();

    struct Case
    {
        const char* host;
        quint16 port;
        int timeoutMs;
        ProbeResult expected;
    };
    const Case cases[] = {
        {"127.0.0.1", open, 2000, ProbeResult::Reachable},
        {"127.0.0.1", closed, 2000, ProbeResult::NotAnswering}, // a loopback host is never "no network"
        {"localhost", open, 2000, ProbeResult::Reachable},
        {"localhost", closed, 2000, ProbeResult::NotAnswering},
        {"no-such-host.invalid", open, 2000, network ? ProbeResult::UnknownHost : ProbeResult::NoNetwork},
        // an address that is never routed: without a network the probe says so instead of "not answering"
        {"192.0.2.1", 80, 300, network ? ProbeResult::NotAnswering : ProbeResult::NoNetwork},
    };
    // ProbeHost must give the exact result, and IsInternetReachable must be true only where that
    // result is Reachable.
    for (const Case& c : cases) {
        ProbeConfig config;
        config.port = c.port;
        config.connectTimeoutMs = c.timeoutMs;
        const QString host = QString::fromLatin1(c.host);
        EXPECT_EQ(ProbeHost(host, config), c.expected) << c.host << " " << c.port;
        EXPECT_EQ(IsInternetReachable(host, config), c.expected == ProbeResult::Reachable) << c.host << " " << c.port;
    }
    // The bare TCP probe connects to the open port.
    EXPECT_TRUE(TcpConnectProbe(QStringLiteral("127.0.0.1"), open, 2000));
}

// The service prints its endpoint as an address with a port; that host and port are what is probed.
TEST_F(ReachabilityTest, TheEndpointsOwnHostAndPortAreProbed)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1/Quillon/websync.asp").arg(port);
    // Setting WebEndpoint is what makes DefaultProbeConfig take the URL's port.
    appState().WebEndpoint = url;
    EXPECT_EQ(DefaultProbeConfig().port, port);
    EXPECT_EQ(ProbeEndpoint(url), ProbeResult::Reachable);
    // as the command line asks: the probe host of the settings on the endpoint's port
    EXPECT_TRUE(IsInternetReachable(probeHost()));
    // probe() without a host is expected to reach the endpoint's port, like the calls above;
    // waitForIdle waits until the probe ends.
    ReachabilityMonitor monitor;
    monitor.probe();
    monitor.waitForIdle();
    EXPECT_TRUE(monitor.available());
    EXPECT_EQ(monitor.result(), ProbeResult::Reachable);

    // With the listener closed, the loopback URL gives NotAnswering, never NoNetwork.
    server.close();
    EXPECT_EQ(ProbeEndpoint(url), ProbeResult::NotAnswering);
    EXPECT_FALSE(IsInternetReachable(probeHost()));
    monitor.probe();
    monitor.waitForIdle();
    EXPECT_FALSE(monitor.available());
    EXPECT_EQ(monitor.result(), ProbeResult::NotAnswering);
    // what the window says then, in both languages
    const QString where = QStringLiteral("127.0.0.1:%1").arg(port);
    EXPECT_EQ(ProbeResultText(monitor.result(), probeHost(), DefaultProbeConfig().port),
              QStringLiteral("The sync service at %1 is not answering.").arg(where));
    // Only the language setting changes, and the same result is worded in Portuguese.
    appState().AppLanguage = QStringLiteral("PT-BR");
    EXPECT_EQ(ProbeResultText(monitor.result(), probeHost(), DefaultProbeConfig().port),
              QStringLiteral("O serviço de sincronização em %1 não responde.").arg(where));
    // The NoNetwork text names no host or port.
    EXPECT_EQ(ProbeResultText(ProbeResult::NoNetwork, probeHost(), port), QStringLiteral("Não há conexão de rede."));
}

TEST_F(ReachabilityTest, TheProbePortFollowsTheEndpoint)
{
    const struct
    {
        const char* url;
        quint16 port;
    } cases[] = {{"http://localhost:8123/Quillon/websync.asp", 8123},
                 {"https://sync.example.org/websync.asp", 443},
                 {"HTTPS://sync.example.org/websync.asp", 443},
                 {"https://sync.example.org:8443/websync.asp", 8443},
                 {"http://10.1.2.3/websync.asp", 80},
                 {"http://[::1]:9000/websync.asp", 9000}};
    // The port is the URL's own, or else 443 for https and 80 for http, whatever the case of the
    // scheme. A bracketed IPv6 host keeps its port.
    for (const auto& c : cases) {
        appState().WebEndpoint = QString::fromLatin1(c.url);
        EXPECT_EQ(EndpointPort(QString::fromLatin1(c.url)), c.port) << c.url;
        EXPECT_EQ(DefaultProbeConfig().port, c.port) << c.url;
    }
    const struct
    {
        const char* host;
        bool loopback;
    } hosts[] = {{"127.0.0.1", true}, {"127.1.2.3", true},    {"::1", true},
                 {"localhost", true}, {"LocalHost", true},    {"sync.localhost", true},
                 {"10.0.0.1", false}, {"example.org", false}, {"localhost.example.org", false}};
    // Any 127.x.x.x address, ::1, localhost in any case and names ending in .localhost count as
    // loopback. A name that only starts with localhost does not.
    for (const auto& h : hosts)
        EXPECT_EQ(IsLoopbackHost(QString::fromLatin1(h.host)), h.loopback) << h.host;
}

// Whether this user may open an unprivileged ping socket (the system's ping_group_range decides).
bool pingSocketsAllowed()
{
    // An ICMP datagram socket, closed at once: only whether it opens matters.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST_F(ReachabilityTest, AnAnsweredEchoDoesNotMakeAServiceThatIsDownReachable)
{
    const bool allowed = pingSocketsAllowed();
    // the loopback answers an echo; where echoes are not allowed the probe says so (-1), never hangs
    EXPECT_EQ(IcmpEchoProbe(QStringLiteral("127.0.0.1"), 500), allowed ? 1 : -1);
    // A name that cannot be resolved gives 0.
    EXPECT_EQ(IcmpEchoProbe(QStringLiteral("no-such-host.invalid"), 500), 0);

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    ProbeConfig config;
    config.port = server.serverPort();
    EXPECT_TRUE(IsInternetReachable(QStringLiteral("localhost"), config));
    server.close();
    // the host answers echoes, but the exchange needs the service's port
    EXPECT_FALSE(IsInternetReachable(QStringLiteral("localhost"), config));
    // ProbeHost reports the closed port as NotAnswering.
    EXPECT_EQ(ProbeHost(QStringLiteral("localhost"), config), ProbeResult::NotAnswering);
}

TEST_F(ReachabilityTest, MonitorKeepsTheLastAnswerAndReportsChanges)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    ReachabilityMonitor monitor;
    // The probe function fixes the port to this test's server, so every host given is probed
    // there.
    monitor.setProbeFunction([port](const QString& host) {
        ProbeConfig c;
        c.port = port;
        return IsInternetReachable(host, c);
    });
    QList<bool> changes;
    QObject::connect(&monitor, &ReachabilityMonitor::changed, [&changes](bool a) { changes << a; });
    // There is no result before the first probe.
    EXPECT_FALSE(monitor.hasResult());

    monitor.probe(QStringLiteral("127.0.0.1"));
    monitor.waitForIdle();
    EXPECT_TRUE(monitor.available());
    // A second probe with the same answer adds no change.
    monitor.probe(QStringLiteral("127.0.0.1"));
    monitor.waitForIdle();
    server.close();
    monitor.probe(QStringLiteral("127.0.0.1"));
    monitor.waitForIdle();
    EXPECT_FALSE(monitor.available());
    EXPECT_EQ(monitor.result(), ProbeResult::NotAnswering);
    // Three probes give two changes: the first result, true, then the switch to false.
    EXPECT_EQ(changes, (QList<bool>{true, false}));

    // a probe that tells why: the availability follows, the reason is kept
    monitor.setProbeResultFunction([](const QString&) { return ProbeResult::NoNetwork; });
    monitor.probe(QStringLiteral("sync.example.org"));
    monitor.waitForIdle();
    EXPECT_FALSE(monitor.available());
    EXPECT_EQ(monitor.result(), ProbeResult::NoNetwork);
    EXPECT_EQ(changes, (QList<bool>{true, false})) << "still unavailable: no change to report";
}

} // namespace quillon::test
