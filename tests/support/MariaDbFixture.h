#pragma once

#include "../data/DataFixture.h"
#include "MariaDbServer.h"

#include <QFile>

namespace quillon::test {

// The data module on a MariaDB server that the test program starts once on 127.0.0.1: each test
// gets a database of its own, named in the settings file, so open() connects there.
class MariaDbDataTest : public DataTest
{
protected:
    static void SetUpTestSuite()
    {
        if (server() || !whyNot().isEmpty())
            return;
        server() = new MariaDbServer;
        if (!server()->start(&whyNot())) {
            delete server();
            server() = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server();
        server() = nullptr;
    }
    void SetUp() override
    {
        DataTest::SetUp();
        if (!server()) {
            // the project's own test command installs the server; there its absence is a failure
            if (qEnvironmentVariableIsSet("QUILLON_REQUIRE_MARIADB"))
                FAIL() << whyNot().toStdString();
            GTEST_SKIP() << whyNot().toStdString();
        }
        static int databases = 0;
        dbName = QStringLiteral("quillon_%1").arg(++databases);
        const QString settings = server()->createDatabase(dbName);
        QFile ini(appState().IniFileName);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(settings.toUtf8());
    }
    static MariaDbServer*& server()
    {
        static MariaDbServer* running = nullptr;
        return running;
    }
    static QString& whyNot()
    {
        static QString reason;
        return reason;
    }

    QString dbName;
};

} // namespace quillon::test
