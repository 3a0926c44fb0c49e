#include "Reachability.h"

#include "TestHome.h"

#include <QTcpServer>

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

TEST_F(ReachabilityTest, EchoToTheLoopbackIsAnsweredOrRefusedButNeverHangs)
{
    const int r = IcmpEchoProbe(QStringLiteral("127.0.0.1"), 500);
    // -1: this user may not send echo requests; otherwise the loopback answers
    EXPECT_TRUE(r == -1 || r == 1) << r;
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
