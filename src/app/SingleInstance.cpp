#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillon {

// Off unless asked for (QT_LOGGING_RULES="quillon.instance.info=true"): who handed over to whom.
Q_LOGGING_CATEGORY(lcInstance, "quillon.instance", QtWarningMsg)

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
    n += QStringLiteral("-") + QString::number(::getuid());
    // The user's own runtime folder, so the socket and its lock are the user's alone.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? n : QDir(folder).filePath(n);
}

namespace {
// An advisory lock on a file beside the socket. The system drops it when its holder ends, however
// it ends, so a crashed copy never leaves the next start waiting.
class StartLock
{
public:
    explicit StartLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~StartLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;
    // False only when another copy holds it all this time; a file that cannot be made does not
    // keep the program from starting.
    bool take(int timeoutMs)
    {
        if (m_fd < 0)
            return true;
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return true;
            if (waited.elapsed() > timeoutMs)
                return false;
            QThread::msleep(5);
        }
        return true;
    }

private:
    int m_fd;
};
} // namespace

bool SingleInstance::InstanceExists()
{
    const QString name = serverName(m_name);
    // Two copies started together must not both find nobody and both listen: the check and the
    // listen run under one lock.
    StartLock lock(name + QStringLiteral(".lock"));
    if (!lock.take(10000)) {
        // another copy is stuck between its check and its listen: it is the one that runs
        qCInfo(lcInstance) << "start-up lock held by another copy";
        return true;
    }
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
        qCInfo(lcInstance) << "cannot listen on" << name << m_server.errorString();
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
    if (ok)
        qCInfo(lcInstance) << "handed over to the running copy";
    return ok;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* s = m_server.nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        auto read = [this, s] {
            while (s->canReadLine())
                if (s->readLine() == kActivate) {
                    qCInfo(lcInstance) << "activation asked by another copy";
                    emit activateRequested();
                }
        };
        connect(s, &QLocalSocket::readyRead, this, read);
        // what arrived before the signal was connected
        if (s->bytesAvailable() > 0)
            read();
    }
}

} // namespace quillon
