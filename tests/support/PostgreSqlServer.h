#pragma once

#include "Database.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>

namespace quillon::test {

// A throw-away PostgreSQL server on 127.0.0.1 for one test program: a cluster of its own in a
// temporary folder (UTF8, "C" locale, trust for the loopback user), a free port, its socket in that
// folder, stopped with "pg_ctl stop -m fast" when the object goes. The server refuses to run as
// root: there it runs as "nobody", which owns the folder.
class PostgreSqlServer
{
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

    bool start(QString* why)
    {
        const QString bin = QString::fromLatin1(kBin);
        if (!QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() ||
            !QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable()) {
            *why = QStringLiteral("the PostgreSQL 15 server is not installed in %1 (scripts/install-deps.sh installs "
                                  "it)")
                       .arg(bin);
            return false;
        }
        if (!m_dir.isValid()) {
            *why = QStringLiteral("no temporary folder for the server");
            return false;
        }
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || chown(m_dir.path().toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                *why = QStringLiteral("cannot give the server's folder to the user nobody");
                return false;
            }
            m_asUser = QString::number(nobody->pw_uid);
            m_asGroup = QString::number(nobody->pw_gid);
        }
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        QString out;
        if (!run(bin + QStringLiteral("/initdb"),
                 {"-D", data(), "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"}, 120000,
                 &out)) {
            *why = QStringLiteral("initdb failed: ") + out;
            return false;
        }
        // Durability is of no use to a server that is thrown away; the benchmark gives it the
        // memory a real server has.
        const QString options = QStringLiteral("-k %1 -h 127.0.0.1 -p %2 -c fsync=off -c synchronous_commit=off -c "
                                               "full_page_writes=off -c shared_buffers=%3MB -c max_connections=40")
                                    .arg(m_dir.path())
                                    .arg(m_port)
                                    .arg(m_sharedBuffersMb);
        if (!run(bin + QStringLiteral("/pg_ctl"),
                 {"-D", data(), "-l", m_dir.path() + QStringLiteral("/server.log"), "-o", options, "-w", "-t", "60",
                  "start"},
                 90000, &out)) {
            *why = QStringLiteral("pg_ctl start failed: ") + out + QLatin1Char('\n') + serverLog();
            return false;
        }
        m_started = true;
        return true;
    }
    ~PostgreSqlServer() { stop(); }
    void stop()
    {
        if (!m_started)
            return;
        m_started = false;
        QString out;
        run(QString::fromLatin1(kBin) + QStringLiteral("/pg_ctl"), {"-D", data(), "-m", "fast", "-w", "stop"}, 60000,
            &out);
    }
    void setSharedBuffersMb(int mb) { m_sharedBuffersMb = mb; }
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString serverLog() const
    {
        QFile f(m_dir.path() + QStringLiteral("/server.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(4000)) : QString();
    }

    // Creates an empty database on the server; the settings text that points the program at it.
    QString createDatabase(const QString& name, const QString& encoding = QStringLiteral("UTF8")) const
    {
        Database admin(QStringLiteral("admin"));
        admin.setConnectionString(
            QStringLiteral("Provider=QPSQL;Data Source=%1;Initial Catalog=postgres;User ID=postgres;").arg(address()));
        admin.connect();
        admin.exec(QStringLiteral("CREATE DATABASE %1 ENCODING '%2' TEMPLATE template0").arg(name, encoding));
        return QStringLiteral("[MainData]\nDriver=POSTGRESQL\nServer=%1\nUsername=postgres\nDatabase=%2\n")
            .arg(address(), name);
    }

private:
    QString data() const { return m_dir.path() + QStringLiteral("/data"); }
    bool run(const QString& program, const QStringList& args, int timeoutMs, QString* out) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_dir.path());
        if (m_asUser.isEmpty()) {
            p.start(program, args);
        } else {
            p.start(QStringLiteral("setpriv"),
                    QStringList{"--reuid=" + m_asUser, "--regid=" + m_asGroup, "--clear-groups", program} + args);
        }
        const bool ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *out = QString::fromLocal8Bit(p.readAll());
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_asUser; // the user and group the server runs as, when not this process's
    QString m_asGroup;
    quint16 m_port = 0;
    int m_sharedBuffersMb = 32;
    bool m_started = false;
};

} // namespace quillon::test
