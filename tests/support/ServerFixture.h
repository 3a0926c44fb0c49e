#pragma once

#include "../data/DataFixture.h"
#include "MariaDbServer.h"
#include "PostgreSqlServer.h"

#include <QFile>
#include <memory>

namespace quillon::test {

// What the tests need to know of each server engine beyond the program's own dialect.
struct MariaDbEngine
{
    using Server = MariaDbServer;
    static constexpr Engine kEngine = Engine::MySql;
    static constexpr const char* kName = "MariaDB";
    // set by the project's own test command, which installs the server: there its absence fails
    static constexpr const char* kRequire = "QUILLON_REQUIRE_MARIADB";
    static constexpr const char* kTimestamp = "DATETIME(3)";
    // a word of the engine's message for an answer longer than its column
    static constexpr const char* kTooLong = "Answer";
    // the columns of an index, comma-separated, empty when there is no such index
    static QString indexColumns(const Database& db, const QString& index)
    {
        return db
            .scalar(QStringLiteral("SELECT GROUP_CONCAT(column_name ORDER BY seq_in_index) FROM "
                                   "information_schema.statistics WHERE table_schema = DATABASE() AND index_name = :i"),
                    {{"i", index}})
            .toString();
    }
    static QString dropIndex(const QString& index, const QString& table)
    {
        return QStringLiteral("DROP INDEX %1 ON %2").arg(index, table);
    }
    // 1 when another connection may take the schema lock at once
    static int schemaLockFree(Database& other)
    {
        return other.scalar(QStringLiteral("SELECT GET_LOCK(CONCAT('Quillon schema ', DATABASE()), 0)")).toInt();
    }
};

struct PostgreSqlEngine
{
    using Server = PostgreSqlServer;
    static constexpr Engine kEngine = Engine::PostgreSql;
    static constexpr const char* kName = "PostgreSQL";
    static constexpr const char* kRequire = "QUILLON_REQUIRE_POSTGRESQL";
    static constexpr const char* kTimestamp = "TIMESTAMP(3)";
    static constexpr const char* kTooLong = "character varying(50)";
    static QString indexColumns(const Database& db, const QString& index)
    {
        return db
            .scalar(QStringLiteral("SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_index i CROSS JOIN LATERAL "
                                   "unnest(i.indkey) WITH ORDINALITY AS k(attnum, n) JOIN pg_attribute a ON "
                                   "a.attrelid = i.indrelid AND a.attnum = k.attnum WHERE i.indexrelid = "
                                   "to_regclass(lower(:i))"),
                    {{"i", index}})
            .toString();
    }
    static QString dropIndex(const QString& index, const QString&)
    {
        return QStringLiteral("DROP INDEX %1").arg(index);
    }
    static int schemaLockFree(Database& other)
    {
        return other
            .scalar(QStringLiteral("SELECT CASE WHEN pg_try_advisory_lock(hashtext('Quillon'), 2) THEN 1 ELSE "
                                   "0 END"))
            .toInt();
    }
};

// The data module on a server that the test program starts once on 127.0.0.1 and stops when all
// its tests ran: each test gets a database of its own, named in the settings file, so open()
// connects there.
template <class E> class ServerDataTest : public DataTest
{
protected:
    using Server = typename E::Server;

    static void SetUpTestSuite()
    {
        if (server() || !whyNot().isEmpty())
            return;
        auto started = std::make_unique<Server>();
        if (!started->start(&whyNot()))
            return;
        server() = started.release();
        // one server for every suite of the program, stopped after the last one
        ::testing::AddGlobalTestEnvironment(new Stopper);
    }
    void SetUp() override
    {
        DataTest::SetUp();
        if (!server()) {
            if (qEnvironmentVariableIsSet(E::kRequire))
                FAIL() << E::kName << ": " << whyNot().toStdString();
            GTEST_SKIP() << E::kName << ": " << whyNot().toStdString();
        }
        static int databases = 0;
        dbName = QStringLiteral("quillon_%1").arg(++databases);
        useSettings(server()->createDatabase(dbName));
    }
    void useSettings(const QString& settings)
    {
        QFile ini(appState().IniFileName);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(settings.toUtf8());
    }
    static Server*& server()
    {
        static Server* running = nullptr;
        return running;
    }
    static QString& whyNot()
    {
        static QString reason;
        return reason;
    }

    QString dbName;

private:
    class Stopper : public ::testing::Environment
    {
    public:
        void TearDown() override
        {
            delete server();
            server() = nullptr;
        }
    };
};

} // namespace quillon::test
