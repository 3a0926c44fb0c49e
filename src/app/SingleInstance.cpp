#include "SingleInstance.h"

#include <QLocalSocket>
#include <unistd.h>

namespace quillon {

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
}

SingleInstance::SingleInstance(const QString& instanceName, QObject* parent) : QObject(parent), m_name(instanceName)
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& instanceName)
{
    QString n = instanceName;
    n.replace(QLatin1Char(' '), QLatin1Char('_'));
    return n + QStringLiteral("-") + QString::number(::getuid());
}

bool SingleInstance::InstanceExists()
{
    const QString name = serverName(m_name);
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(1000)) {
            probe.disconnectFromServer();
            return true;
        }
    }
    // Nobody answers: a socket file left by a copy that crashed is taken over.
    QLocalServer::removeServer(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(name)) {
        // Another copy started in the same instant and won the name.
        return true;
    }
    return false;
}

bool SingleInstance::ActivateInstance()
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_name));
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kActivate);
    const bool ok = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return ok;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* s = m_server.nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            if (s->readAll().contains(kActivate.trimmed()))
                emit activateRequested();
        });
    }
}

} // namespace quillon
