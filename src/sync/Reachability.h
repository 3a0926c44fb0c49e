#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>

namespace quillon {

// Time a connect to the sync service's host may take before the probe says it is not answering.
constexpr int kProbeTimeoutMs = 2000;

// How the sync service's host is probed: a TCP connect to the endpoint's own port, the same for a
// name and for an address.
struct ProbeConfig
{
    quint16 port = 80;
    int connectTimeoutMs = kProbeTimeoutMs;
};

// What a probe found, so that the window can say which of these it is.
enum class ProbeResult
{
    Reachable,    // the host took a connection on the port
    NoNetwork,    // no network interface is up besides the loopback one (and the host is not on it)
    UnknownHost,  // the host's name does not resolve
    NotAnswering, // the host refused the connection or did not take it in time
};

// The port of an endpoint URL: its own, else 443 for https and 80 for anything else.
quint16 EndpointPort(const QString& url);
// The configuration for the current sync endpoint (its port).
ProbeConfig DefaultProbeConfig();

// Probes a host on the port of the config. Blocks for up to its time-out: run it off the window's
// thread. An empty host has nothing to connect to: only the network interfaces are looked at.
ProbeResult ProbeHost(const QString& host, const ProbeConfig& config);
// Probes the host and port of an endpoint URL.
ProbeResult ProbeEndpoint(const QString& url, int timeoutMs = kProbeTimeoutMs);
// What the window tells the user about a result, in the program's language.
QString ProbeResultText(ProbeResult result, const QString& host, quint16 port);

// True when the host takes a connection on the current endpoint's port (or the config's).
bool IsInternetReachable(const QString& host);
bool IsInternetReachable(const QString& host, const ProbeConfig& config);

// Parts of a probe, usable alone.
bool TcpConnectProbe(const QString& host, quint16 port, int timeoutMs);
// -1 when the system does not let this user send an echo request, else 0 (no reply) or 1 (reply).
int IcmpEchoProbe(const QString& host, int timeoutMs);
// True when there is a network interface that is up besides the loopback one.
bool HasNetworkConnection();
// True for a loopback address and for "localhost" and its sub-names.
bool IsLoopbackHost(const QString& host);

// Runs the probe on a worker thread and keeps the last known answer, so the window never waits on
// the network. Probes asked for while one runs are folded into one more run after it.
class ReachabilityMonitor : public QObject
{
    Q_OBJECT
public:
    explicit ReachabilityMonitor(QObject* parent = nullptr);
    ~ReachabilityMonitor() override;

    bool available() const { return m_available; }
    // The last answer in full: why the host is not available.
    ProbeResult result() const { return m_result; }
    bool hasResult() const { return m_hasResult; }
    bool busy() const { return m_running; }
    // Starts a probe of the host (the probe host of the settings when empty) on the endpoint's port.
    void probe(const QString& host = QString());
    // Blocks until no probe is pending; for start-up paths and tests that need the answer.
    void waitForIdle();

    // Replaces the probe itself, e.g. by tests that must not touch the network. A false answer
    // counts as NotAnswering.
    void setProbeFunction(std::function<bool(const QString&)> fn);
    void setProbeResultFunction(std::function<ProbeResult(const QString&)> fn) { m_fn = std::move(fn); }

signals:
    void changed(bool available);
    void finished(bool available);

private:
    void start(const QString& host);
    void deliver(ProbeResult result);

    QThreadPool m_pool;
    std::function<ProbeResult(const QString&)> m_fn;
    ProbeResult m_result = ProbeResult::NotAnswering;
    bool m_available = false;
    bool m_hasResult = false;
    bool m_running = false;
    bool m_again = false;
    QString m_pendingHost;
};

} // namespace quillon
