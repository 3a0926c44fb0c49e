#include "Reachability.h"

#include "TestHome.h"

#include <QTcpServer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::test {

using ReachabilityTest = TestHome;

TEST_F(ReachabilityTest, AddressesAndNamesAreProbedOnTheirPorts)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 open = server.serverPort();
    QTcpServer closedServer;
    ASSERT_TRUE(closedServer.listen(QHostAddress::LocalHost));
    const quint16 closed = closedServer.serverPort();
    closedServer.close();

    struct Case
    {
        const char* host;
        quint16 port;
        bool expected;
    };
    const Case cases[] = {{"127.0.0.1", open, true},
                          {"127.0.0.1", closed, false},
                          {"localhost", open, true},
                          {"localhost", closed, false},
                          {"no-such-host.invalid", open, false}};
    for (const Case& c : cases) {
        ProbeConfig config;
        config.addressPort = c.port;
        config.namePort = c.port;
        config.useIcmp = false; // the echo may be refused to this user; the connect path is the one under test
        config.connectTimeoutMs = 2000;
        EXPECT_EQ(IsInternetReachable(QString::fromLatin1(c.host), config), c.expected) << c.host << " " << c.port;
    }
    EXPECT_TRUE(TcpConnectProbe(QStringLiteral("127.0.0.1"), open, 2000));
}

TEST_F(ReachabilityTest, TheNamePortFollowsTheEndpoint)
{
    appState().WebEndpoint = QStringLiteral("http://localhost:8123/Quillon/websync.asp");
    EXPECT_EQ(DefaultProbeConfig().namePort, 8123);
    appState().WebEndpoint = QStringLiteral("https://sync.example.org/websync.asp");
    EXPECT_EQ(DefaultProbeConfig().namePort, 443);
    EXPECT_EQ(DefaultProbeConfig().addressPort, 80);
}

// Whether this user may open an unprivileged ping socket (the system's ping_group_range decides).
bool pingSocketsAllowed()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST_F(ReachabilityTest, EchoIsAnsweredWhereAllowedAndOtherwiseFallsBackToTheEndpointPort)
{
    const bool allowed = pingSocketsAllowed();
    // the loopback answers an echo; where echoes are not allowed the probe says so (-1), never hangs
    EXPECT_EQ(IcmpEchoProbe(QStringLiteral("127.0.0.1"), 500), allowed ? 1 : -1);
    EXPECT_EQ(IcmpEchoProbe(QStringLiteral("no-such-host.invalid"), 500), 0);

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    ProbeConfig config;
    config.useIcmp = true;
    config.connectTimeoutMs = 2000;
    config.namePort = server.serverPort();
    EXPECT_TRUE(IsInternetReachable(QStringLiteral("localhost"), config));
    server.close();
    // with the endpoint's port closed only an answered echo still says yes
    EXPECT_EQ(IsInternetReachable(QStringLiteral("localhost"), config), allowed);
}

TEST_F(ReachabilityTest, MonitorKeepsTheLastAnswerAndReportsChanges)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    ReachabilityMonitor monitor;
    monitor.setProbeFunction([port](const QString& host) {
        ProbeConfig c;
        c.addressPort = port;
        c.connectTimeoutMs = 2000;
        return IsInternetReachable(host, c);
    });
    QList<bool> changes;
    QObject::connect(&monitor, &ReachabilityMonitor::changed, [&changes](bool a) { changes << a; });
    EXPECT_FALSE(monitor.hasResult());

    monitor.probe(QStringLiteral("127.0.0.1"));
    monitor.waitForIdle();
    EXPECT_TRUE(monitor.available());
    monitor.probe(QStringLiteral("127.0.0.1"));
    monitor.waitForIdle();
    server.close();
    monitor.probe(QStringLiteral("127.0.0.1"));
    monitor.waitForIdle();
    EXPECT_FALSE(monitor.available());
    EXPECT_EQ(changes, (QList<bool>{true, false}));
}

} // namespace quillon::test
