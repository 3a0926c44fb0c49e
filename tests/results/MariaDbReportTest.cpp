#include "MariaDbServer.h"
#include "ReportFixture.h"

using namespace quillon;
using namespace quillon::test;

namespace {

MariaDbServer* g_server = nullptr;
QString g_whyNot;
int g_databases = 0;

// The report on a MariaDB server: the engine groups the answers itself, in its own collation.
class MariaDbReportTest : public DataTest
{
protected:
    static void SetUpTestSuite()
    {
        if (g_server || !g_whyNot.isEmpty())
            return;
        g_server = new MariaDbServer;
        if (!g_server->start(&g_whyNot)) {
            delete g_server;
            g_server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override
    {
        DataTest::SetUp();
        if (!g_server) {
            if (qEnvironmentVariableIsSet("QUILLON_REQUIRE_MARIADB"))
                FAIL() << g_whyNot.toStdString();
            GTEST_SKIP() << g_whyNot.toStdString();
        }
        const QString server = QStringLiteral("127.0.0.1:%1").arg(g_server->port());
        const QString name = QStringLiteral("report_%1").arg(++g_databases);
        {
            Database admin(QStringLiteral("admin"));
            admin.setConnectionString(
                QStringLiteral("Provider=QMYSQL;Data Source=%1;Initial Catalog=mysql;User ID=root;").arg(server));
            admin.connect();
            admin.exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(name));
        }
        QFile ini(appState().IniFileName);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[MainData]\nDriver=MYSQL\nServer=%1\nUsername=root\nDatabase=%2\n")
                      .arg(server, name)
                      .toUtf8());
    }
};

TEST_F(MariaDbReportTest, ReportTextCsvAndRtfEqualTheStoredReferences)
{
    for (const char* language : {"EN-US", "PT-BR"}) {
        SCOPED_TRACE(language);
        const QString lang = QString::fromLatin1(language);
        TData& d = open(lang);
        ASSERT_EQ(d.Conn.engine(), Engine::MySql);
        const bool comments = lang == QLatin1String("EN-US");
        const qint64 s =
            FillReferenceSurvey(d.Conn, comments ? QVariant(QStringLiteral("First line\r\nSecond line")) : kNoText);
        const ReportFigures f = CollectReportFigures(d.Conn, s, ReferencePeriod());
        const QStringList lines = BuildReportText(f, QStringLiteral("Quillon Test"), lang).lines();
        EXPECT_EQ(ReportPlainText(lines).toStdString(),
                  readFile(referencePath("report-" + lang + ".txt")).toStdString());
        EXPECT_EQ(ReportCsv(f, QStringLiteral("Quillon Test"), lang).toStdString(),
                  readFile(referencePath("report-" + lang + ".csv")).toStdString());
        EXPECT_EQ(ReportRtf(lines), readFile(referencePath("report-" + lang + ".rtf")));
        const std::optional<Period> whole = SurveyAnswersPeriod(d.Conn, s);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->from, QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999)));
        EXPECT_EQ(whole->to, QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
        data.reset();
    }
}

TEST_F(MariaDbReportTest, FiguresEqualThePerQuestionStatementsOnRandomSurveys)
{
    TData& d = open(QStringLiteral("EN-US"));
    for (quint32 seed = 101; seed <= 112; ++seed) {
        SCOPED_TRACE(seed);
        const qint64 s = FillRandomSurvey(d.Conn, seed, true);
        const ReportFigures slow = SlowReferenceFigures(d.Conn, s, RandomSurveyPeriod());
        const ReportFigures fast = CollectReportFigures(d.Conn, s, RandomSurveyPeriod());
        ASSERT_GT(slow.respondents, 0);
        ASSERT_EQ(fast.respondents, slow.respondents);
        EXPECT_EQ(ReportPlainText(BuildReportText(fast, QStringLiteral("Q"), QStringLiteral("EN-US")).lines()),
                  ReportPlainText(BuildReportText(slow, QStringLiteral("Q"), QStringLiteral("EN-US")).lines()));
        EXPECT_EQ(ReportCsv(fast, QStringLiteral("Q"), QStringLiteral("PT-BR")),
                  ReportCsv(slow, QStringLiteral("Q"), QStringLiteral("PT-BR")));
    }
}

} // namespace
