/*
 * Runs the report tests once on each server engine through a typed test suite. It checks the text,
 * CSV and RTF reports against stored reference files in two languages. It checks the span of a
 * survey's answers and how a survey's share of the table is found. It also checks that the fast
 * figures match a slow per-question computation on a series of seeded random surveys.
 */
#include "ReportFixture.h"
#include "ServerFixture.h"

using namespace quillon;
using namespace quillon::test;

namespace {

// The report on each server engine: the engine groups the answers itself, by their exact bytes.
template <class E> class ServerReportTest : public ServerDataTest<E>
{
};
using Engines = ::testing::Types<MariaDbEngine, PostgreSqlEngine>;
struct EngineNames
{
    // Typed instances are named by the engine's kName instead of by their index, so failures show
    // which server they came from.
    template <class E> static std::string GetName(int) { return E::kName; }
};
TYPED_TEST_SUITE(ServerReportTest, Engines, EngineNames);

TYPED_TEST(ServerReportTest, ReportTextCsvAndRtfEqualTheStoredReferences)
{
    // EN-US fills the reference survey with a two-line CRLF comment and PT-BR fills it with
    // kNoText, so the references cover reports both with and without comment text.
    for (const char* language : {"EN-US", "PT-BR"}) {
        SCOPED_TRACE(language);
        const QString lang = QString::fromLatin1(language);
        TData& d = this->open(lang);
        // This guards that the fixture really connected to the engine under test.
        ASSERT_EQ(d.Conn.engine(), TypeParam::kEngine);
        const bool comments = lang == QLatin1String("EN-US");
        const qint64 s =
            FillReferenceSurvey(d.Conn, comments ? QVariant(QStringLiteral("First line\r\nSecond line")) : kNoText);
        const ReportFigures f = CollectReportFigures(d.Conn, s, ReferencePeriod());
        // The report lines are built once and fed to both the plain-text and the RTF renderers.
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
        // The data is dropped so that the next language opens a fresh database.
        this->data.reset();
    }
}

TYPED_TEST(ServerReportTest, ASurveysShareOfTheTableIsFoundWithoutAPassOverIt)
{
    CheckSurveySpans(this->open(QStringLiteral("EN-US")).Conn);
}

TYPED_TEST(ServerReportTest, FiguresEqualThePerQuestionStatementsOnRandomSurveys)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    // Twelve fixed seeds give repeatable random surveys, and the trace names the seed that fails.
    for (quint32 seed = 101; seed <= 112; ++seed) {
        SCOPED_TRACE(seed);
        const qint64 s = FillRandomSurvey(d.Conn, seed, true);
        const ReportFigures slow = SlowReferenceFigures(d.Conn, s, RandomSurveyPeriod());
        const ReportFigures fast = CollectReportFigures(d.Conn, s, RandomSurveyPeriod());
        // Without at least one respondent, the comparison below would pass trivially on empty
        // figures.
        ASSERT_GT(slow.respondents, 0);
        ASSERT_EQ(fast.respondents, slow.respondents);
        // The figures are compared through their rendered text and PT-BR CSV, so any difference
        // that reaches a report fails the test.
        EXPECT_EQ(ReportPlainText(BuildReportText(fast, QStringLiteral("Q"), QStringLiteral("EN-US")).lines()),
                  ReportPlainText(BuildReportText(slow, QStringLiteral("Q"), QStringLiteral("EN-US")).lines()));
        EXPECT_EQ(ReportCsv(fast, QStringLiteral("Q"), QStringLiteral("PT-BR")),
                  ReportCsv(slow, QStringLiteral("Q"), QStringLiteral("PT-BR")));
    }
}

} // namespace
