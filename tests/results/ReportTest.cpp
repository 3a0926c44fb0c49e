/*
 * Tests the survey report end to end: CollectReportFigures reads a survey's figures for a period,
 * BuildReportText turns them into header and per-question blocks, and ReportPlainText, ReportCsv
 * and ReportRtf encode them. Database tests open a data set for a language through the DataTest
 * fixture, fill it with FillReferenceSurvey, FillRandomSurvey or FixtureWriter rows, then compare
 * the output either with stored reference files or with SlowReferenceFigures, the per-question
 * statements. Tests that loop over cases call data.reset() at the end of each pass, before the
 * next open. ReportShareTest builds ReportFigures by hand, without a database, to pin share
 * rounding and number formatting in both languages.
 */
#include "PythonReaders.h"
#include "ReportFixture.h"
#include "SnapshotReaders.h"

#include <QScopeGuard>

using namespace quillon;
using namespace quillon::test;

namespace {

// Caption passed to every report builder; it starts the text header ("Quillon Test - Market") and
// is the first CSV field.
const QString kCaption = QStringLiteral("Quillon Test");

// Adds nothing to DataTest; it exists so the TEST_F cases below share that fixture.
class ReportTest : public DataTest
{
};

// Shows the first differing line, which a byte comparison of two reports does not.
void expectSameLines(const QByteArray& actual, const QByteArray& expected, const char* what)
{
    // Splitting on '\n' leaves each '\r' at the end of its line, so a CRLF versus LF difference
    // shows up as a differing line.
    const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
    // Only the lines both sides have are compared here; ASSERT_EQ returns at the first mismatch,
    // so one shifted line does not report every later line.
    for (int i = 0; i < std::min(a.size(), e.size()); ++i)
        ASSERT_EQ(a[i].toStdString(), e[i].toStdString()) << what << " line " << i + 1;
    // After equal common lines, a differing count means lines were added or dropped at the end;
    // the byte comparison then catches anything the split hides, such as a missing final newline.
    EXPECT_EQ(a.size(), e.size()) << what;
    EXPECT_EQ(actual, expected) << what;
}

// Each case picks the reference files by language and whether the survey row carries comments, so
// both header forms are held to a file.
struct ReferenceCase
{
    const char* language;
    bool comments;
};

TEST_F(ReportTest, ReportTextCsvAndRtfEqualTheStoredReferences)
{
    // EN-US with two-line comments and PT-BR without comments; each writes report-<language>.txt,
    // .csv and .rtf.
    for (const ReferenceCase c : {ReferenceCase{"EN-US", true}, ReferenceCase{"PT-BR", false}}) {
        const QString lang = QString::fromLatin1(c.language);
        SCOPED_TRACE(c.language);
        TData& d = open(lang);
        const qint64 s =
            FillReferenceSurvey(d.Conn, c.comments ? QVariant(QStringLiteral("First line\r\nSecond line")) : kNoText);
        const ReportFigures f = CollectReportFigures(d.Conn, s, ReferencePeriod());
        // Respondent 4 answered only at 1 March 23:59:59.999 and 4 March 00:00, both outside
        // ReferencePeriod, so only respondents 1 to 3 count.
        EXPECT_EQ(f.respondents, 3);
        // The text and RTF files are encoded from these same lines; the CSV is built from the
        // figures directly.
        const QStringList lines = BuildReportText(f, kCaption, lang).lines();
        expectSameLines(ReportPlainText(lines), readFile(referencePath("report-" + lang + ".txt")), "text");
        expectSameLines(ReportCsv(f, kCaption, lang), readFile(referencePath("report-" + lang + ".csv")), "csv");
        expectSameLines(ReportRtf(lines), readFile(referencePath("report-" + lang + ".rtf")), "rtf");
        data.reset();
    }
}

// A survey holding a small share of a big file's answers reads only its own: the stretch of the
// table they fill when they lie together, through the index when they lie scattered. Either way
// its report is the stored reference.
TEST_F(ReportTest, ASmallSurveyInABigFileReportsAsAlone)
{
    // The same reference survey is checked with its answers stored as one stretch of the table and
    // then spread out among other rows.
    for (const bool scattered : {false, true}) {
        SCOPED_TRACE(scattered ? "scattered" : "together");
        TData& d = open(QStringLiteral("EN-US"));
        const qint64 s = FillReferenceSurvey(d.Conn, QStringLiteral("First line\r\nSecond line"));
        // another survey's answers, forty times as many, inside the period
        FixtureWriter w{d.Conn};
        const qint64 filler = w.question(w.survey(QStringLiteral("Other"), kNoText), 1, QStringLiteral("Filler"), 7);
        // The recursive query inserts 700 rows, respondents 101 to 800, all dated 2 March 10:00,
        // inside ReferencePeriod.
        d.Conn.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                                   "INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) SELECT "
                                   "100 + i, :q, 0, 'filler', '2026-03-02 10:00:00.000' FROM n"),
                    {{"q", filler}});
        // Multiplying RecId by 1000 spaces the reference survey's answers 1000 ids apart and moves
        // them past the filler rows, so they no longer form one stretch; the CSV must still match
        // the reference.
        if (scattered)
            d.Conn.exec(QStringLiteral("UPDATE Responses SET RecId = RecId * 1000 WHERE Question IN (SELECT RecId FROM "
                                       "Questions WHERE Survey = :s)"),
                        {{"s", s}});
        const ReportFigures f = CollectReportFigures(d.Conn, s, ReferencePeriod());
        EXPECT_EQ(f.respondents, 3);
        expectSameLines(ReportCsv(f, kCaption, QStringLiteral("EN-US")), readFile(referencePath("report-EN-US.csv")),
                        "csv");
        data.reset();
    }
}

TEST_F(ReportTest, BlocksFollowTheHeaderOnePerQuestion)
{
    TData& d = open(QStringLiteral("EN-US"));
    const qint64 s = FillReferenceSurvey(d.Conn, kNoText);
    const ReportText t =
        BuildReportText(CollectReportFigures(d.Conn, s, ReferencePeriod()), kCaption, QStringLiteral("EN-US"));
    // Five blocks, one per question, including "Nobody" (sequence 5), which has choices and a
    // complement but no answers.
    ASSERT_EQ(t.blocks.size(), 5);
    EXPECT_EQ(t.header.first(), QStringLiteral("Quillon Test - Market"));
    EXPECT_EQ(t.header.last(), QString());
    for (int i = 0; i < t.blocks.size(); ++i) {
        // Blocks are numbered by position from 1; with sequences 1 to 5 that matches the stored
        // sequence even though the questions were inserted out of order.
        EXPECT_TRUE(t.blocks[i].first().startsWith(QString::number(i + 1) + QStringLiteral(") ")));
        EXPECT_EQ(t.blocks[i].last(), QString());
    }
}

TEST_F(ReportTest, APeriodWithoutAnswersHasNoRespondentsAndNoBlocks)
{
    TData& d = open(QStringLiteral("EN-US"));
    const qint64 s = FillReferenceSurvey(d.Conn, kNoText);
    // the days around the stored answers hold only the outside answers of another survey's
    // respondent, and a day with nothing at all
    for (const Period& p : {Period::wholeDays(QDate(2026, 3, 5), QDate(2026, 3, 9)),
                            Period::wholeDays(QDate(2025, 1, 1), QDate(2025, 1, 1))}) {
        const ReportFigures f = CollectReportFigures(d.Conn, s, p);
        EXPECT_EQ(f.respondents, 0);
        EXPECT_TRUE(f.questions.isEmpty());
    }
    // the respondent who answered only just before and just after the period still counts there
    const ReportFigures edge = CollectReportFigures(d.Conn, s, Period::wholeDays(QDate(2026, 3, 4), QDate(2026, 3, 4)));
    // 4 March as a whole day includes respondent 4's answer at exactly 00:00:00.000.
    EXPECT_EQ(edge.respondents, 1);
    EXPECT_EQ(NoResponsesInPeriodText(QStringLiteral("EN-US")), QStringLiteral("No responses found for the period!"));
    EXPECT_EQ(NoResponsesInPeriodText(QStringLiteral("PT-BR")),
              QStringLiteral("Nenhuma resposta encontrada no período!"));
}

TEST_F(ReportTest, WholePeriodOfASurveyIsItsFirstAndLastImportAsStored)
{
    TData& d = open(QStringLiteral("EN-US"));
    const qint64 s = FillReferenceSurvey(d.Conn, kNoText);
    // The whole period runs from the earliest to the latest SyncDate of the survey's answers:
    // respondent 4's 1 March 23:59:59.999 and 4 March 00:00.
    const std::optional<Period> whole = SurveyAnswersPeriod(d.Conn, s);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->from, QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999)));
    EXPECT_EQ(whole->to, QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    FixtureWriter w{d.Conn};
    const qint64 empty = w.survey(QStringLiteral("Empty"), kNoText);
    w.question(empty, 1, QStringLiteral("Unanswered"), 1);
    // A survey with a question but no answers yields no period at all rather than an empty one.
    EXPECT_FALSE(SurveyAnswersPeriod(d.Conn, empty).has_value());
    EXPECT_EQ(NoResponsesForSurveyText(QStringLiteral("PT-BR")),
              QStringLiteral("Nenhuma resposta encontrada para a pesquisa selecionada"));
    EXPECT_EQ(NoResponsesForSurveyText(QStringLiteral("EN-US")),
              QStringLiteral("No responses found for selected survey!"));
}

// A period holding every dated answer of the survey is counted without comparing each answer's
// time with it; answers without a time still stay out, as the per-question statements leave them.
TEST_F(ReportTest, APeriodHoldingEveryDatedAnswerLeavesTheUndatedOut)
{
    TData& d = open(QStringLiteral("EN-US"));
    // Each seed adds another random survey to the same database, so every pass also runs among
    // earlier surveys' rows.
    for (quint32 seed = 41; seed <= 44; ++seed) {
        SCOPED_TRACE(seed);
        const qint64 s = FillRandomSurvey(d.Conn, seed, true);
        // One undated answer per question, respondent 9000 plus the question's Sequence; BETWEEN
        // is not true for a NULL SyncDate, so the slow statements leave these rows out.
        d.Conn.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) SELECT "
                                   "9000 + Sequence, RecId, 0, 'undated', NULL FROM Questions WHERE Survey = :s"),
                    {{"s", s}});
        // 9 to 12 May covers every moment FillRandomSurvey uses, from 9 May 23:59:59.999 to 12 May
        // 00:00.
        const Period all = Period::wholeDays(QDate(2026, 5, 9), QDate(2026, 5, 12));
        const ReportFigures slow = SlowReferenceFigures(d.Conn, s, all);
        const ReportFigures fast = CollectReportFigures(d.Conn, s, all);
        ASSERT_GT(slow.respondents, 0);
        EXPECT_EQ(fast.respondents, slow.respondents);
        EXPECT_EQ(ReportCsv(fast, kCaption, QStringLiteral("EN-US")),
                  ReportCsv(slow, kCaption, QStringLiteral("EN-US")));
        // The undated answers' text must appear nowhere in the report.
        EXPECT_FALSE(ReportCsv(fast, kCaption, QStringLiteral("EN-US")).contains("undated"));
    }
}

TEST_F(ReportTest, ASurveysShareOfTheTableIsFoundWithoutAPassOverIt)
{
    CheckSurveySpans(open(QStringLiteral("EN-US")).Conn);
}

TEST_F(ReportTest, StreamedFiguresEqualThePerQuestionStatementsOnRandomSurveys)
{
    TData& d = open(QStringLiteral("EN-US"));
    for (quint32 seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // the answers counted on two connections at once, in stretches of the default length or of
        // a few rows each, or all of them on one connection
        SnapshotReaders::setEnabled(seed % 3 != 0);
        SetReportLocalStretch(seed % 3 == 1 ? seed % 5 + 1 : 0);
        // Restores both settings when the pass ends, also when an ASSERT leaves the test early, so
        // later tests see the defaults.
        const auto restore = qScopeGuard([] {
            SnapshotReaders::setEnabled(true);
            SetReportLocalStretch(0);
        });
        const qint64 s = FillRandomSurvey(d.Conn, seed, true);
        const ReportFigures slow = SlowReferenceFigures(d.Conn, s, RandomSurveyPeriod());
        const ReportFigures fast = CollectReportFigures(d.Conn, s, RandomSurveyPeriod());
        ASSERT_GT(slow.respondents, 0);
        ASSERT_EQ(fast.respondents, slow.respondents);
        // Odd seeds report in English and even seeds in Portuguese, so both number separators are
        // compared.
        const QString lang = seed % 2 ? QStringLiteral("EN-US") : QStringLiteral("PT-BR");
        // the whole report encoded block by block, as the command writes it, against its lines
        EXPECT_EQ(ReportPlainText(fast, kCaption, lang),
                  ReportPlainText(BuildReportText(slow, kCaption, lang).lines()));
        EXPECT_EQ(ReportCsv(fast, kCaption, lang), ReportCsv(slow, kCaption, lang));
        // Rows are compared field by field as well, including answerNull, which tells a missing
        // answer from an empty text.
        ASSERT_EQ(fast.questions.size(), slow.questions.size());
        for (int i = 0; i < fast.questions.size(); ++i) {
            ASSERT_EQ(fast.questions[i].rows.size(), slow.questions[i].rows.size());
            for (int k = 0; k < fast.questions[i].rows.size(); ++k) {
                const ReportAnswerRow& a = fast.questions[i].rows[k];
                const ReportAnswerRow& b = slow.questions[i].rows[k];
                EXPECT_EQ(std::tuple(a.choice, a.answerNull, a.answer, a.count),
                          std::tuple(b.choice, b.answerNull, b.answer, b.count));
            }
        }
    }
}

TEST_F(ReportTest, SharesAndQuotesOfTheCsv)
{
    TData& d = open(QStringLiteral("EN-US"));
    FixtureWriter w{d.Conn};
    // Two spaces around the name: the CSV shows one on each side, the text header none, and the
    // quotes are doubled only in the CSV.
    const qint64 s = w.survey(QStringLiteral("  \"Quoted\" survey  "), kNoText);
    const qint64 q = w.question(s, 1, QStringLiteral("Say \"when\""), 8);
    const QDateTime when(QDate(2026, 1, 5), QTime(10, 0));
    for (int r = 1; r <= 7; ++r)
        w.answer(r, q, 0, r == 1 ? QStringLiteral("1") : QStringLiteral("2"), when);
    const ReportFigures f = CollectReportFigures(d.Conn, s, Period::wholeDays(when.date(), when.date()));
    const QList<QByteArray> csv = ReportCsv(f, kCaption, QStringLiteral("EN-US")).split('\n');
    EXPECT_EQ(csv[0], QByteArray("\"Quillon Test\";\" \"\"Quoted\"\" survey \"\r"));
    // The period's date is written twice, as 2026/01/05 and in the language's form 1/5/2026.
    EXPECT_EQ(csv[1], QByteArray("\"For the period between\";2026/01/05;1/5/2026\r"));
    EXPECT_EQ(csv[5], QByteArray("1;\"Say \"\"when\"\"\";\"Free Form - Numeric\"\r"));
    // 1/7 is written to 15 significant digits, 0.142857142857143, and shown in the text as 14.3%.
    EXPECT_EQ(csv[8], QByteArray("\"1\";1;0.142857142857143\r"));
    EXPECT_EQ(csv[9], QByteArray("\"2\";6;0.857142857142857\r"));
    const QStringList text = BuildReportText(f, kCaption, QStringLiteral("EN-US")).lines();
    EXPECT_EQ(text[0], QStringLiteral("Quillon Test - \"Quoted\" survey"));
    // A text row is the answer padded to 50 columns, the count right-aligned in 6, two spaces and
    // the share.
    EXPECT_TRUE(text.contains(QStringLiteral("%1 %2  14.3%").arg(QStringLiteral("1"), -50).arg(1, 6)));
    EXPECT_TRUE(text.contains(QStringLiteral("%1 %2  85.7%").arg(QStringLiteral("2"), -50).arg(6, 6)));
}

TEST_F(ReportTest, RtfEscapesItsOwnCharactersAndEverythingBeyondAscii)
{
    // Inputs cover RTF's own characters, Latin-1 and code page 1252 characters, an empty line, a
    // character outside the basic plane and breaks inside a line.
    const QByteArray rtf = ReportRtf({QStringLiteral("T{i}tle\\"), QStringLiteral("Ação € “q” Œ"), QString(),
                                      QStringLiteral("😀 ≠"), QStringLiteral("one\r\ntwo\nthree")});
    // The first line is written bold at size 20, with braces and the backslash escaped.
    EXPECT_TRUE(rtf.contains("{\\b\\fs20 T\\{i\\}tle\\\\}\\par\r\n")) << rtf.toStdString();
    // a reader without Unicode shows the character of the file's code page, 1252, where there is one
    EXPECT_TRUE(rtf.contains("A\\u231\\'e7\\u227\\'e3o \\u8364\\'80 \\u8220\\'93q\\u8221\\'94 \\u338\\'8c\\par\r\n"))
        << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("\r\n\\par\r\n")) << "an empty line stays a paragraph";
    // a character outside the basic plane is two code units, each a signed 16-bit number; what the
    // code page lacks stands as "?"
    EXPECT_TRUE(rtf.contains("\\u-10179?\\u-8704? \\u8800?\\par")) << rtf.toStdString();
    // a break inside a line is kept as a break
    EXPECT_TRUE(rtf.contains("one\\line two\\line three\\par")) << rtf.toStdString();
    // Every byte of the RTF must be ASCII; anything else travels as an escape.
    for (char ch : rtf)
        EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.endsWith("}\r\n"));
}

// Answers typed on several lines and characters beyond the basic plane, as devices send them.
TEST_F(ReportTest, BrokenLinesAndWideCharactersKeepEveryRowOnOneLineInItsColumns)
{
    // Portuguese, so the shares below use a decimal comma.
    TData& d = open(QStringLiteral("PT-BR"));
    FixtureWriter w{d.Conn};
    // The line break in the survey name becomes " / " in the header.
    const qint64 s = w.survey(QStringLiteral("Multi\nline"), kNoText);
    const qint64 pick = w.question(s, 1, QStringLiteral("Mood"), 1);
    const qint64 smile = w.choice(pick, 1, QStringLiteral("😀 happy"));
    w.choice(pick, 2, QStringLiteral("plain"));
    const qint64 free = w.question(s, 2, QStringLiteral("Why"), 7);
    const QDateTime when(QDate(2026, 2, 1), QTime(12, 0));
    w.answer(1, pick, smile, kNoText, when);
    w.answer(1, free, 0, QStringLiteral("line1\r\nline2"), when);
    w.answer(2, free, 0, QStringLiteral("a\nb\rc"), when);
    w.complement(1, pick, QStringLiteral("first\nsecond"));
    const ReportFigures f = CollectReportFigures(d.Conn, s, Period::wholeDays(when.date(), when.date()));
    const QStringList lines = BuildReportText(f, kCaption, QStringLiteral("PT-BR")).lines();
    EXPECT_EQ(lines[0], QStringLiteral("Quillon Test - Multi / line"));
    // every line of a table, the emoji's included, reaches the same column for its share
    auto shownWidth = [](const QString& line) { return line.toUcs4().size(); };
    // seven characters, eight UTF-16 units: padded by the characters
    const QString smileRow =
        QStringLiteral("😀 happy") + QString(50 - 7 + 1, QLatin1Char(' ')) + QStringLiteral("     1  50,0%");
    ASSERT_TRUE(lines.contains(smileRow)) << lines.join(QLatin1Char('|')).toStdString();
    const QString plainRow =
        QStringLiteral("plain").leftJustified(51, QLatin1Char(' ')) + QStringLiteral("     0   0,0%");
    ASSERT_TRUE(lines.contains(plainRow));
    EXPECT_EQ(shownWidth(smileRow), shownWidth(plainRow));
    EXPECT_TRUE(lines.contains(QStringLiteral("a / b / c").leftJustified(51, QLatin1Char(' ')) +
                               QStringLiteral("     1  50,0%")));
    EXPECT_TRUE(lines.contains(QStringLiteral("line1 / line2").leftJustified(51, QLatin1Char(' ')) +
                               QStringLiteral("     1  50,0%")));
    // A complement line reads text, count and share joined by " - ", its line break also shown as
    // " / ".
    EXPECT_TRUE(lines.contains(QStringLiteral("first / second - 1 - 50,0%")));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) << line.toStdString();
    // the text file and the RTF carry the same rows
    const QByteArray text = ReportPlainText(lines);
    EXPECT_TRUE(text.contains("line1 / line2")) << text.toStdString();
    const QByteArray rtf = ReportRtf(lines);
    EXPECT_TRUE(rtf.contains("line1 / line2 ")) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("\\u-10179?\\u-8704? happy")) << rtf.toStdString();
    // the CSV keeps the answer whole: a quoted field may hold its line break
    const QJsonArray records = [&] {
        const QString path = home() + QStringLiteral("/r.csv");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ReportCsv(f, kCaption, QStringLiteral("PT-BR")));
        file.close();
        return CsvRecords(path).toArray();
    }();
    EXPECT_TRUE(records.contains(QJsonArray{"line1\r\nline2", "1", "0,5"}))
        << QJsonDocument(records).toJson().toStdString();
    EXPECT_TRUE(records.contains(QJsonArray{"😀 happy", "1", "0,5"}));
}

} // namespace

namespace {

// No database here: each case builds ReportFigures for one question by hand and checks the text
// row, the complement line and both CSV records.
TEST(ReportShareTest, SharesRoundHalfUpOnTheExactFractionWithTheLanguagesSeparator)
{
    struct Case
    {
        qint64 count, respondents;
        const char* shown; // in English; Portuguese has a comma for the point
        const char* csv;
    };
    // 1/16 is 6.25% exactly and rounds up to 6.3; 3/2000 is 0.15% and 1/2000 is 0.05%, rounding up
    // to 0.2 and 0.1; 7 of 2 gives 350%, and 123456 of 100 widens the share past six characters.
    const Case cases[] = {
        {1, 16, "  6.3%", "0.0625"},
        {3, 2000, "  0.2%", "0.0015"},
        {1, 2000, "  0.1%", "0.0005"},
        {1, 3, " 33.3%", "0.333333333333333"},
        {2, 3, " 66.7%", "0.666666666666667"},
        {1, 1, "100.0%", "1"},
        {0, 5, "  0.0%", "0"},
        {7, 2, "350.0%", "3.5"},
        // small shares are never written in exponent form (5e-05)
        {1, 20000, "  0.0%", "0.00005"},
        {3, 70000, "  0.0%", "0.0000428571428571429"},
        {1, 1000000000, "  0.0%", "0.000000001"},
        {123456, 100, "123456.0%", "1234.56"},
    };
    for (const char* language : {"EN-US", "PT-BR"}) {
        const QString lang = QString::fromLatin1(language);
        const bool pt = lang == QLatin1String("PT-BR");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.csv);
            QByteArray shown(c.shown), share(c.csv);
            if (pt) {
                shown.replace('.', ',');
                share.replace('.', ',');
            }
            ReportFigures f;
            f.surveyName = QStringLiteral("S");
            f.period = Period::wholeDays(QDate(2026, 1, 1), QDate(2026, 1, 1));
            f.respondents = c.respondents;
            ReportQuestion q;
            q.sequence = 1;
            // Form type 8 is a free form question, so the answer is shown by its text "a" without
            // choices.
            q.formType = 8;
            q.rows.append({0, false, QStringLiteral("a"), c.count});
            q.complements.append({QStringLiteral("k"), c.count});
            f.questions.append(q);
            const QStringList block = BuildReportText(f, QStringLiteral("T"), lang).blocks.value(0);
            // The row carries the share at its full width; the complement line below uses the same
            // share trimmed of its leading spaces.
            EXPECT_TRUE(block.contains(QStringLiteral("a").leftJustified(50) + QStringLiteral(" %1 ").arg(c.count, 6) +
                                       QLatin1String(shown)))
                << block.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(block.contains(QStringLiteral("k - %1 - %2").arg(c.count).arg(QLatin1String(shown).trimmed())));
            const QByteArray csv = ReportCsv(f, QStringLiteral("T"), lang);
            EXPECT_TRUE(csv.contains("\"a\";" + QByteArray::number(c.count) + ';' + share + "\r\n"))
                << csv.toStdString();
            EXPECT_TRUE(csv.contains("\"k\";" + QByteArray::number(c.count) + ';' + share + "\r\n"));
            // No CSV field may use exponent form, for example 0.00005 rather than 5e-05.
            EXPECT_FALSE(csv.contains("e-")) << csv.toStdString();
            // the share read back is the fraction, to its 15 significant digits
            share.replace(',', '.');
            // The relative tolerance of 1e-14 accepts the rounding to 15 significant digits while
            // rejecting any coarser share.
            EXPECT_NEAR(share.toDouble(), double(c.count) / double(c.respondents),
                        1e-14 * double(c.count) / double(c.respondents));
        }
    }
}

} // namespace
