#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

namespace quillon {

// How a host is probed. The defaults follow the sync endpoint: an address is tried on the web port,
// a name by an echo request where the system lets an ordinary user send one, else on the endpoint's port.
struct ProbeConfig
{
    quint16 addressPort = 80;
    quint16 namePort = 80;
    bool useIcmp = true;
    int connectTimeoutMs = 5000;
    int echoTimeoutMs = 500;
};

// The configuration for the current sync endpoint (its port for the fall-back connect).
ProbeConfig DefaultProbeConfig();

// True when the host answers. Blocks for up to the time-outs of the config: run it off the window's thread.
bool IsInternetReachable(const QString& host);
bool IsInternetReachable(const QString& host, const ProbeConfig& config);

// Parts of the probe, usable alone.
bool TcpConnectProbe(const QString& host, quint16 port, int timeoutMs);
// -1 when the system does not let this user send an echo request, else 0 (no reply) or 1 (reply).
int IcmpEchoProbe(const QString& host, int timeoutMs);
// True when there is a network interface that is up besides the loopback one.
bool HasNetworkConnection();

// Runs the probe on a worker thread and keeps the last known answer, so the window never waits on
// the network. Probes asked for while one runs are folded into one more run after it.
class ReachabilityMonitor : public QObject
{
    Q_OBJECT
public:
    explicit ReachabilityMonitor(QObject* parent = nullptr);
    ~ReachabilityMonitor() override;

    bool available() const { return m_available; }
    bool hasResult() const { return m_hasResult; }
    bool busy() const { return m_running; }
    // Starts a probe of the host (the probe host of the settings when empty).
    void probe(const QString& host = QString());
    // Blocks until no probe is pending; for start-up paths and tests that need the answer.
    void waitForIdle();

    // Replaces the probe itself, e.g. by tests that must not touch the network.
    void setProbeFunction(std::function<bool(const QString&)> fn) { m_fn = std::move(fn); }

signals:
    void changed(bool available);
    void finished(bool available);

private:
    void start(const QString& host);
    void deliver(bool result);

    QThreadPool m_pool;
    std::function<bool(const QString&)> m_fn;
    bool m_available = false;
    bool m_hasResult = false;
    bool m_running = false;
    bool m_again = false;
    QString m_pendingHost;
};

} // namespace quillon
