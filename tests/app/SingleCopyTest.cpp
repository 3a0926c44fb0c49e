#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace quillon::test {

namespace {

const char* kHandedOver = "handed over to the running copy";
const char* kAsked = "activation asked by another copy";

// Real copies of the program in the test's HOME, each with the same runtime folder, so they meet
// at the same socket and lock as two starts of one user would.
class SingleCopyTest : public TestHome
{
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        ASSERT_TRUE(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::unique_ptr<QProcess> startCopy()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillon.instance.info=true"));
        for (const char* unset : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_DATA_HOME"})
            env.remove(QString::fromLatin1(unset));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(QUILLON_APP), {});
        return p;
    }

    static int running(const std::vector<std::unique_ptr<QProcess>>& copies)
    {
        int n = 0;
        for (const auto& p : copies)
            if (p->state() != QProcess::NotRunning)
                ++n;
        return n;
    }

    // Polls until `done` holds or the time runs out; the copies' output is collected meanwhile.
    static bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }

    // Starts `count` copies at once and checks that one keeps running and every other one handed
    // its start over to it and ended.
    void raceCopies(int count)
    {
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int i = 0; i < count; ++i)
            copies.push_back(startCopy());
        for (const auto& p : copies)
            ASSERT_TRUE(p->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return running(copies) <= 1; }, 60000)) << running(copies) << " copies still run";
        // a second survivor would have ended by now if it was going to
        waitFor([] { return false; }, 1500);
        ASSERT_EQ(running(copies), 1);

        QProcess* survivor = nullptr;
        std::vector<QString> errors(copies.size());
        for (std::size_t i = 0; i < copies.size(); ++i) {
            QProcess* p = copies[i].get();
            if (p->state() != QProcess::NotRunning) {
                survivor = p;
                continue;
            }
            errors[i] = QString::fromUtf8(p->readAllStandardError());
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0) << errors[i].toStdString();
            EXPECT_TRUE(errors[i].contains(QLatin1String(kHandedOver))) << errors[i].toStdString();
        }
        ASSERT_NE(survivor, nullptr);
        QString survivorLog;
        waitFor(
            [&] {
                survivorLog += QString::fromUtf8(survivor->readAllStandardError());
                return survivorLog.count(QLatin1String(kAsked)) >= count - 1;
            },
            20000);
        EXPECT_EQ(survivorLog.count(QLatin1String(kAsked)), count - 1) << survivorLog.toStdString();
        EXPECT_FALSE(survivorLog.contains(QLatin1String(kHandedOver)));
        survivor->terminate();
        survivor->waitForFinished(10000);
    }

    QString socketPath() const { return m_runtime.path() + QStringLiteral("/Quillon_PC-") + QString::number(getuid()); }

    QTemporaryDir m_runtime;
};

} // namespace

TEST_F(SingleCopyTest, CopiesStartedTogetherLeaveExactlyOneRunning)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        raceCopies(4);
    }
}

TEST_F(SingleCopyTest, ASocketAndALockLeftByACrashedCopyDoNotStopTheNextStart)
{
    // the socket file of a copy that died: bound once, never listened on, never removed
    const QByteArray path = QFile::encodeName(socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(std::size_t(path.size()), sizeof(addr.sun_path));
    memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(socketPath()));
    // and its start-up lock file, naming a process that no longer exists
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    QFile lock(socketPath() + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\nquillon\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    raceCopies(3);
}

} // namespace quillon::test
