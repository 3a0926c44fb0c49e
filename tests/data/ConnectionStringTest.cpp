/*
 * Pins down the connection-string helpers. CreateStringConnection turns a ProviderState plus
 * driver, server, credentials and database into either a "Provider=...;" string or, when the
 * chosen provider is an ODBC driver name, a "DRIVER={...};" string. ParseConnectionString reads
 * both forms back into ConnectionParams. DetectProviders picks a provider for each engine from the
 * available Qt SQL plug-ins and ODBC driver names. One test feeds a built string straight into the
 * parser, so builder and parser must agree on key names and on splitting "host:port".
 */
#include "Database.h"
#include "UDataModule.h"

#include <gtest/gtest.h>

using namespace quillon;

namespace {

// Builds a ProviderState from the three provider names and three availability flags; Jet defaults
// to available, so most cases only need the names, and PostgreSqlDriver stays at its default.
ProviderState providers(const char* access, const char* sqlServer, const char* mysql, bool jet = true,
                        bool access10 = false, bool ace = false)
{
    ProviderState p;
    p.AccessProvider = QString::fromLatin1(access);
    p.SqlServerProvider = QString::fromLatin1(sqlServer);
    p.MySqlDriver = QString::fromLatin1(mysql);
    p.JetAvailable = jet;
    p.Access10Available = access10;
    p.AceAvailable = ace;
    return p;
}

// One parameter row: what labels a failure, p is the provider state, the next six fields are the
// call's arguments in order, and expected is the whole string.
struct CsCase
{
    const char* what;
    ProviderState p;
    const char* driver;
    const char* server;
    bool winSecurity;
    const char* user;
    const char* password;
    const char* database;
    const char* expected;
};

class ConnectionStringTest : public ::testing::TestWithParam<CsCase>
{
};

// The comparison is exact string equality, so key order, capitalisation, separators and the
// trailing semicolon are all part of the contract.
TEST_P(ConnectionStringTest, BuildsExactlyTheString)
{
    const CsCase& c = GetParam();
    EXPECT_EQ(CreateStringConnection(c.p, QString::fromLatin1(c.driver), QString::fromLatin1(c.server), c.winSecurity,
                                     QString::fromLatin1(c.user), QString::fromLatin1(c.password),
                                     QString::fromLatin1(c.database)),
              QString::fromLatin1(c.expected))
        << c.what;
}

// The usual local setup: SQLite serves file databases, FreeTDS is the SQL Server provider and
// QMYSQL the MySQL one.
const ProviderState kLocal = providers("QSQLITE", "FreeTDS", "QMYSQL");

// A server turns the database into Initial Catalog; integrated security drops the user and
// password for Integrated Security=SSPI; a user without a password adds no Password or Persist
// Security Info; the lowercase "access" matches no driver and leaves Provider empty. Spreadsheet
// files get Extended Properties by what is available: ACE gives "Excel 12.0 Xml", Jet alone "Excel
// 8.0", and Access 10 with .xlsm "Excel 10.0 Macro". A .dbf file gets "dBASE IV". With no database
// and no server only the provider is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringTest,
    ::testing::Values(
        CsCase{"local file", kLocal, "ACCESS", "", false, "", "", "/home/u/Documents/Quillon/Quillon.db",
               "Provider=QSQLITE;Data Source=/home/u/Documents/Quillon/Quillon.db;"},
        CsCase{"file setting with a server", kLocal, "ACCESS", "SRV", false, "", "", "/data/q.db",
               "Provider=QSQLITE;Data Source=SRV;Initial Catalog=/data/q.db;"},
        CsCase{"integrated security", providers("", "SQLNCLI11", ""), "SQLSERVER", "SRV", true, "sa", "pw", "Quillon",
               "Provider=SQLNCLI11;Data Source=SRV;Initial Catalog=Quillon;Integrated Security=SSPI;"},
        CsCase{"user and password", providers("", "SQLOLEDB", ""), "SQLSERVER", "SRV", false, "sa", "pw", "Quillon",
               "Provider=SQLOLEDB;Data Source=SRV;Initial Catalog=Quillon;User ID=sa;Password=pw;Persist Security "
               "Info=True;"},
        CsCase{"user only", kLocal, "MYSQL", "db1", false, "u", "", "Quillon",
               "Provider=QMYSQL;Data Source=db1;Initial Catalog=Quillon;User ID=u;"},
        CsCase{"odbc form", providers("", "", "MySQL ODBC 8.0 Unicode Driver"), "MYSQL", "db1", false, "u", "p",
               "Quillon", "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=db1;DATABASE=Quillon;UID=u;PWD=p;"},
        CsCase{"odbc form, integrated security leaves credentials out",
               providers("", "ODBC Driver 17 for SQL Server", ""), "SQLSERVER", "SRV", true, "u", "p", "Quillon",
               "DRIVER={ODBC Driver 17 for SQL Server};SERVER=SRV;DATABASE=Quillon;"},
        CsCase{"odbc access driver", providers("Microsoft Access Driver (*.mdb)", "", "", false), "ACCESS", "", false,
               "", "", "/x/Quillon.mdb", "DRIVER={Microsoft Access Driver (*.mdb)};DATABASE=/x/Quillon.mdb;"},
        CsCase{"unknown driver has no provider", kLocal, "access", "", false, "", "", "Quillon",
               "Provider=;Data Source=Quillon;"},
        CsCase{"xlsx with ACE", providers("Microsoft.ACE.OLEDB.12.0", "", "", true, false, true), "ACCESS", "", false,
               "", "", "/x/book.xlsx",
               "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/x/book.xlsx;Extended Properties=\"Excel 12.0 Xml;\";"},
        CsCase{"xlsx with Jet only", providers("Microsoft.Jet.OLEDB.4.0", "", ""), "ACCESS", "", false, "", "",
               "/x/book.xlsx",
               "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x/book.xlsx;Extended Properties=\"Excel 8.0;\";"},
        CsCase{"xlsm with Access 10", providers("Microsoft.Access.OLEDB.10.0", "", "", true, true, false), "ACCESS", "",
               false, "", "", "/x/book.xlsm",
               "Provider=Microsoft.Access.OLEDB.10.0;Data Source=/x/book.xlsm;Extended Properties=\"Excel 10.0 "
               "Macro;\";"},
        CsCase{"dbase file", kLocal, "ACCESS", "", false, "", "", "/x/t.dbf",
               "Provider=QSQLITE;Data Source=/x/t.dbf;Extended Properties=\"dBASE IV;\";"},
        CsCase{"no database, no server", kLocal, "MYSQL", "", false, "", "", "", "Provider=QMYSQL;"}));

// Shows that a Data Source containing a space stays whole, and that "db1:3307" splits into host
// "db1" and port 3307. The braces of the DRIVER form become odbcDriver while qtDriver is QODBC,
// and an empty Provider leaves qtDriver empty.
TEST(ConnectionString, ParsesBothFormsBackIntoConnectionParameters)
{
    ConnectionParams p = ParseConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=/a b/Quillon.db;"));
    EXPECT_EQ(p.qtDriver, QStringLiteral("QSQLITE"));
    EXPECT_EQ(p.database, QStringLiteral("/a b/Quillon.db"));

    p = ParseConnectionString(QStringLiteral("Provider=QMYSQL;Data Source=db1:3307;Initial Catalog=Quillon;User "
                                             "ID=u;Password=p;Persist Security Info=True;"));
    EXPECT_EQ(p.qtDriver, QStringLiteral("QMYSQL"));
    EXPECT_EQ(p.host, QStringLiteral("db1"));
    EXPECT_EQ(p.port, 3307);
    EXPECT_EQ(p.database, QStringLiteral("Quillon"));
    EXPECT_EQ(p.user, QStringLiteral("u"));
    EXPECT_EQ(p.password, QStringLiteral("p"));

    p = ParseConnectionString(QStringLiteral("DRIVER={FreeTDS};SERVER=srv;DATABASE=Quillon;UID=sa;PWD=x;"));
    EXPECT_EQ(p.qtDriver, QStringLiteral("QODBC"));
    EXPECT_EQ(p.odbcDriver, QStringLiteral("FreeTDS"));
    EXPECT_EQ(p.host, QStringLiteral("srv"));

    p = ParseConnectionString(QStringLiteral("Provider=;Data Source=Quillon;"));
    EXPECT_TRUE(p.qtDriver.isEmpty());
}

TEST(ConnectionString, ProviderDetectionMapsDriversToEngines)
{
    // QSQLITE counts as the Jet/Access engine while ACE stays unavailable. SQL Server gets the
    // ODBC driver FreeTDS because QODBC is present, and PostgreSQL prefers the native QPSQL
    // plug-in over the listed ODBC PostgreSQL driver.
    ProviderState p = DetectProviders({"QSQLITE", "QMYSQL", "QPSQL", "QODBC"}, {"PostgreSQL Unicode", "FreeTDS"});
    EXPECT_TRUE(p.JetAvailable);
    EXPECT_FALSE(p.AceAvailable);
    EXPECT_EQ(p.AccessProvider, QStringLiteral("QSQLITE"));
    EXPECT_EQ(p.MySqlDriver, QStringLiteral("QMYSQL"));
    EXPECT_EQ(p.SqlServerProvider, QStringLiteral("FreeTDS"));
    EXPECT_EQ(p.PostgreSqlDriver, QStringLiteral("QPSQL"));
    // Driver=POSTGRESQL names the server as host:port, which reaches the driver apart
    const ConnectionParams pg = ParseConnectionString(
        CreateStringConnection(p, QStringLiteral("POSTGRESQL"), QStringLiteral("db.example:5433"), false,
                               QStringLiteral("ana"), QStringLiteral("pw"), QStringLiteral("quillon")));
    EXPECT_EQ(pg.qtDriver, QStringLiteral("QPSQL"));
    EXPECT_EQ(pg.host, QStringLiteral("db.example"));
    EXPECT_EQ(pg.port, 5433);
    EXPECT_EQ(pg.database, QStringLiteral("quillon"));
    EXPECT_EQ(pg.user, QStringLiteral("ana"));
    EXPECT_EQ(pg.password, QStringLiteral("pw"));

    // without the ODBC plug-in no ODBC driver is usable; without SQLite no file can be made
    p = DetectProviders({"QMYSQL"}, {"ODBC Driver 18 for SQL Server"});
    EXPECT_FALSE(p.JetAvailable);
    EXPECT_TRUE(p.PostgreSqlDriver.isEmpty());
    EXPECT_TRUE(p.AccessProvider.isEmpty());
    EXPECT_TRUE(p.SqlServerProvider.isEmpty());

    // the first matching ODBC driver of each kind wins
    p = DetectProviders({"QODBC"},
                        {"MySQL ODBC 8.0 ANSI Driver", "SQL Server Native", "MySQL ODBC 8.0 Unicode Driver"});
    // The ANSI driver is listed before the Unicode one and wins; "SQL Server Native" is recognised
    // as a SQL Server driver even without the word ODBC.
    EXPECT_EQ(p.MySqlDriver, QStringLiteral("MySQL ODBC 8.0 ANSI Driver"));
    EXPECT_EQ(p.SqlServerProvider, QStringLiteral("SQL Server Native"));
}

} // namespace
