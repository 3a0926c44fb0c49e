/*
 * Starts a private MariaDB server for one test program. start finds mariadbd and
 * mariadb-install-db, picks a free loopback port and initialises a data folder in a temporary
 * directory. It then launches the server with grant tables skipped and waits until its port
 * accepts connections. On failure it returns false with the reason in *why. createDatabase needs a
 * running server, and setBufferPoolMb takes effect only before start. The destructor stops the
 * server if it still runs.
 */
#pragma once

#include "Database.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace quillon::test {

// A throw-away MariaDB server on 127.0.0.1 for one test program: its own data folder, a free port,
// no grant tables (any user gets in), stopped when the object goes.
class MariaDbServer
{
public:
    bool start(QString* why)
    {
        // With paths given, only /usr/sbin and /usr/bin are searched for the server; the installer
        // is looked up on the search path.
        const QString server = QStandardPaths::findExecutable(QStringLiteral("mariadbd"), {"/usr/sbin", "/usr/bin"});
        const QString installer = QStandardPaths::findExecutable(QStringLiteral("mariadb-install-db"));
        if (server.isEmpty() || installer.isEmpty()) {
            *why = QStringLiteral("mariadbd is not installed (scripts/install-deps.sh installs it)");
            return false;
        }
        {
            // Listening on port 0 lets the system pick a free port. The probe closes at the end of
            // this block, so the server can bind that port.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        const QString data = m_dir.path() + QStringLiteral("/data");
        QDir().mkpath(data);
        QProcess install;
        // --no-defaults keeps option files found on the machine out of this server's setup.
        install.start(installer, {"--no-defaults", "--datadir=" + data, "--user=root", "--skip-test-db",
                                  "--auth-root-authentication-method=normal"});
        if (!install.waitForFinished(120000) || install.exitCode() != 0) {
            *why =
                QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(install.readAllStandardError());
            return false;
        }
        // Merging the channels puts the server's error output into the readAll used for the
        // failure message.
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(server, {"--no-defaults", "--datadir=" + data, "--user=root", "--skip-grant-tables",
                                "--bind-address=127.0.0.1", QStringLiteral("--port=%1").arg(m_port),
                                "--socket=" + m_dir.path() + "/mysqld.sock", "--skip-log-bin",
                                QStringLiteral("--innodb-buffer-pool-size=%1M").arg(m_bufferPoolMb),
                                "--pid-file=" + m_dir.path() + "/mysqld.pid"});
        if (!m_server.waitForStarted(10000)) {
            *why = QStringLiteral("mariadbd did not start");
            return false;
        }
        // This tries up to 300 times, each a connect of at most 100 ms and a pause of 100 ms, and
        // stops early if the process has exited.
        for (int i = 0; i < 300; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(100))
                return true;
            if (m_server.state() == QProcess::NotRunning)
                break;
            QThread::msleep(100);
        }
        *why = QStringLiteral("mariadbd did not answer: ") + QString::fromLocal8Bit(m_server.readAll());
        return false;
    }
    ~MariaDbServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            // The server first gets 20 seconds to stop after terminate before it is killed.
            m_server.terminate();
            if (!m_server.waitForFinished(20000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    // The tests keep the server small; a benchmark gives it room for its tables, as a real server has.
    void setBufferPoolMb(int mb) { m_bufferPoolMb = mb; }
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Creates an empty database on the server; the settings text that points the program at it.
    QString createDatabase(const QString& name, const QString& charset = QStringLiteral("utf8mb4")) const
    {
        Database admin(QStringLiteral("admin"));
        admin.setConnectionString(
            QStringLiteral("Provider=QMYSQL;Data Source=%1;Initial Catalog=mysql;User ID=root;").arg(address()));
        admin.connect();
        // The name and charset are placed straight into the statement; utf8mb4 is the default.
        admin.exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET %2").arg(name, charset));
        // The returned settings point the program at the new database as root, which needs no
        // password because grant tables are skipped.
        return QStringLiteral("[MainData]\nDriver=MYSQL\nServer=%1\nUsername=root\nDatabase=%2\n").arg(address(), name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    int m_bufferPoolMb = 16;
};

} // namespace quillon::test
