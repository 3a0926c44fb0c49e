/*
 * Fixture that runs the full sync chain with separate processes on one machine. SetUp writes a
 * user file into a temporary service folder, starts the sync daemon on a port it picks, reads the
 * port from the daemon's first output line, and writes the client's ini file pointing there with a
 * password full of XML-special characters. Tests then drive the command-line program and the
 * device simulator through `run` and `cli`, count records waiting on the service with
 * `waitingRecords`, and read the database through `query`. TearDown stops the daemon before the
 * base teardown.
 */
#pragma once

#include "Database.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace quillon::test {

// The whole loop on one machine: the reference service on loopback, the survey uploaded with
// quillon-cli, sessions filed by the device simulator, then downloaded and imported.
class SyncLoopTest : public TestHome
{
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        // The temporary folder must exist: it holds the daemon's user list and every user's
        // uploads and sessions.
        ASSERT_TRUE(service.isValid());
        QFile users(service.path() + QStringLiteral("/users.txt"));
        ASSERT_TRUE(users.open(QIODevice::WriteOnly));
        // The user file has a comment line, then user and password separated by a tab, with the
        // password in clear.
        users.write("# the test's web user\nana\t" + kPassword.toUtf8() + "\n");
        users.close();
        // Port 0 lets the daemon pick a free port; the chosen one is only known from what it
        // prints.
        syncd.start(QStringLiteral(QUILLON_SYNCD),
                    {QStringLiteral("--data"), service.path(), QStringLiteral("--port"), QStringLiteral("0")});
        ASSERT_TRUE(syncd.waitForStarted(10000));
        // The first line must be readable within 10 seconds, which is also how the fixture knows
        // the daemon is listening.
        ASSERT_TRUE(syncd.waitForReadyRead(10000));
        const QString line = QString::fromUtf8(syncd.readLine()).trimmed();
        // Captures the port and the service path from the announced URL, and ignores the host it
        // reports.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^listening on http://[^:]+:(\\d+)(/Quillon/websync.asp)$")).match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // the host by name: the probe then connects to the service's own port
        endpoint = QStringLiteral("http://localhost:%1%2").arg(m.captured(1), m.captured(2));
        QDir().mkpath(home() + QStringLiteral("/.config/Norvane/Quillon"));
        QFile ini(home() + QStringLiteral("/.config/Norvane/Quillon/Quillon.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Options]\r\nLanguage=EN-US\r\n[WebService]\r\nUsername=ana\r\nPassword=%1\r\n"
                                 "Endpoint=%2\r\n")
                      .arg(QString::fromLatin1(kPassword.toUtf8().toBase64()), endpoint)
                      .toUtf8());
    }
    // A daemon that already exited is left alone; a running one is asked to stop and given 10
    // seconds.
    void TearDown() override
    {
        if (syncd.state() != QProcess::NotRunning) {
            syncd.terminate();
            syncd.waitForFinished(10000);
        }
        TestHome::TearDown();
    }
    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };
    // Waits up to 120 seconds, longer than the other runners, because the device simulator and the
    // download may handle many records.
    Run run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    Run cli(const QStringList& args) { return run(QStringLiteral(QUILLON_CLI), args); }
    QVariant query(const QString& sql)
    {
        Database db(QStringLiteral("check"));
        db.setConnectionString(
            QStringLiteral("Provider=QSQLITE;Data Source=%1/Documents/Quillon/Quillon.db;").arg(home()));
        db.connect();
        return db.scalar(sql);
    }
    // Records of one kind in the session files waiting on the service.
    int waitingRecords(const QString& kind)
    {
        int n = 0;
        const QDir dir(service.path() + QStringLiteral("/users/ana/sessions"));
        for (const QString& f : dir.entryList({kind + QStringLiteral("_*.xml")})) {
            QFile file(dir.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                n += int(file.readAll().count(QByteArray("<" + kind.toUtf8() + ">")));
        }
        return n;
    }

    // a password that must be escaped in every request
    const QString kPassword = QStringLiteral("p&ss \"w<rd\"");
    QTemporaryDir service;
    QProcess syncd;
    QString endpoint;
};

} // namespace quillon::test
