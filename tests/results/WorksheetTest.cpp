#include "../data/DataFixture.h"
#include "ResultsChecks.h"
#include "SnapshotReaders.h"
#include "WorksheetCsv.h"
#include "XlsxReader.h"

#include <QFile>
#include <functional>

using namespace quillon;
using namespace quillon::test;

namespace {

class WorksheetTest : public DataTest
{
protected:
    WorksheetRequest request(qlonglong survey, bool spss)
    {
        WorksheetRequest r;
        r.survey = survey;
        r.spss = spss;
        r.period = Period::wholeDays(QDate(2026, 3, 1), QDate(2026, 3, 31));
        r.surveyName = QStringLiteral("Market");
        r.language = QStringLiteral("EN-US");
        return r;
    }
    QString cell(const QList<SheetRow>& rows, int row, int column) { return rows.value(row).value(column); }
};

TEST_F(WorksheetTest, OnePassGivesTheCellsOfTheCellByCellStatements)
{
    TData& d = open(QStringLiteral("EN-US"));
    // answers read on connections of their own while the rows are written, and on the one
    // connection; the readers' stretches of the table as long as it is, and so short that
    // respondents straddle one or several of them and some hold no answer of the period
    const auto restore = qScopeGuard([] {
        SnapshotReaders::setEnabled(true);
        SetWorksheetLocalStretch(0);
    });
    for (const bool ownReader : {true, false}) {
        for (const qint64 stretch : ownReader ? QList<qint64>{0, 1, 4, 23} : QList<qint64>{0}) {
            SCOPED_TRACE(ownReader ? "own readers, stretch " + std::to_string(stretch) : "one connection");
            SnapshotReaders::setEnabled(ownReader);
            SetWorksheetLocalStretch(stretch);
            // answers stored respondent by respondent, and answers stored late for earlier respondents
            for (quint32 seed : {7u, 8u})
                CheckWorksheetEqualsTheStatements(d, seed, 30);
            CheckWorksheetEqualsTheStatements(d, 9, 30, true);
        }
    }
    // a small survey beside the big ones, whose own stretch of the table is all that is read
    SnapshotReaders::setEnabled(true);
    for (const qint64 stretch : {0, 3}) {
        SCOPED_TRACE("small survey, stretch " + std::to_string(stretch));
        SetWorksheetLocalStretch(stretch);
        CheckWorksheetEqualsTheStatements(d, 10 + quint32(stretch), 3);
    }
}

// The rules one by one: several choices of a question, a free answer under a choice question, an
// item's text instead of its rating, an unanswered question, and a question whose sequence is 7.
TEST_F(WorksheetTest, EachCodingFillsTheCellsItsWay)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    // sequences 7, 8, 9, 10: multiple choice, single choice, ratings per item, free text
    const SurveyFixture s = AddSurvey(db, QStringLiteral("Market"), {2, 1, 4, 7}, {4, 2, 2, 0}, 7);
    const QDateTime t1(QDate(2026, 3, 2), QTime(9, 0, 0, 250));
    const QDateTime t2(QDate(2026, 3, 2), QTime(9, 5));
    AddAnswer(db, 5, s.questions[0], s.choices[0][3], NullText(), t1); // choice 4 stored first
    AddAnswer(db, 5, s.questions[0], s.choices[0][1], NullText(), t2); // choice 2
    AddAnswer(db, 5, s.questions[1], 0, QStringLiteral("  my own words "), t1);
    AddAnswer(db, 5, s.questions[2], s.choices[2][0], QStringLiteral("4"), t1);
    AddAnswer(db, 6, s.questions[3], 0, QStringLiteral("only text"), t2);
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(db, s.survey);

    struct Case
    {
        bool spss;
        QList<SheetRow> rows;
    };
    const QString n = QStringLiteral("<null>");
    const QString at1 = t1.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString at2 = t2.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QList<Case> cases = {
        // without the coding: choice 2 (lower sequence) first, choice 4 in a second row of respondent 5;
        // each row keeps the import time of the last answer written into it
        {false,
         {{"5", "Choice 1.2", "  my own words ", "Choice 3.1", n, at2},
          {"5", "Choice 1.4", n, n, n, at1},
          {"6", n, n, n, "only text", at2}}},
        {true, {{"5", "2;4", "0", "1", n, at1}, {"6", n, n, n, "only text", at2}}},
    };
    for (const Case& c : cases) {
        const WorksheetOutcome o = BuildWorksheetTable(db, request(s.survey, c.spss), qs);
        EXPECT_EQ(o.respondents, 2);
        EXPECT_EQ(o.answers, 5);
        EXPECT_EQ(BuiltWorksheet(db, qs), c.rows) << "spss " << c.spss;
    }
    const QStringList columns = [&db] {
        QStringList names;
        for (const ColumnInfo& c : db.tableColumns(QStringLiteral("Worksheet")))
            names << c.name;
        return names;
    }();
    EXPECT_EQ(columns, (QStringList{"Respondent", "Q7", "Q8", "Q9", "Q10", "SyncDate"}));
}

TEST_F(WorksheetTest, TheSpreadsheetHoldsHeadingsNumbersAnswersAndRealDates)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    const QString path = home() + QStringLiteral("/sheet.xlsx");
    // answers stored respondent by respondent; then answers stored late for earlier respondents,
    // where the file is begun again from the answers in respondent order
    const SurveyFixture inOrder = AddRandomAnswers(db, 11, 25);
    const SurveyFixture late = AddRandomAnswers(db, 12, 25, true);
    for (const auto& [f, spss] :
         {std::pair{&inOrder, false}, std::pair{&inOrder, true}, std::pair{&late, false}, std::pair{&late, true}}) {
        SCOPED_TRACE(f == &late ? "answers stored late" : "answers stored in order");
        const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(db, f->survey);
        const WorksheetRequest r = request(f->survey, spss);
        const WorksheetOutcome o = WriteWorksheetXlsx(db, r, qs, path);
        const QMap<QString, XlsxCell> cells = ReadXlsxCells(path);
        ASSERT_FALSE(cells.isEmpty()) << "unzip must be installed (scripts/install-deps.sh)";
        const int syncColumn = int(qs.size()) + 2;
        EXPECT_EQ(cells.value(CellName(1, 1)).value, QStringLiteral("Respondent"));
        EXPECT_EQ(cells.value(CellName(1, 2)).value, QStringLiteral("Summary 1"));
        EXPECT_EQ(cells.value(CellName(1, syncColumn)).value, QStringLiteral("SyncDate"));
        const QList<SpreadsheetRow> expected = ReferenceSpreadsheet(db, r);
        ASSERT_EQ(o.rows, expected.size());
        int compared = 0;
        for (int i = 0; i < expected.size(); ++i) {
            const int row = i + 2;
            const SpreadsheetRow& e = expected.at(i);
            EXPECT_EQ(cells.value(CellName(row, 1)).type, QStringLiteral("n"));
            EXPECT_EQ(cells.value(CellName(row, 1)).value.toLongLong(), e.respondent);
            for (const WorksheetQuestion& q : qs) {
                const XlsxCell c = cells.value(CellName(row, q.sequence + 1));
                EXPECT_EQ(c.value, e.cells.value(q.sequence))
                    << "spss " << spss << " row " << row << " question " << q.sequence;
                ++compared;
            }
            // a real date: a day number with a date style, the time as its fraction
            const XlsxCell when = cells.value(CellName(row, syncColumn));
            EXPECT_EQ(when.type, QStringLiteral("n"));
            EXPECT_GT(when.style, 0);
            const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
            const double serial = double(zero.msecsTo(e.firstSync)) / 86400000.0;
            EXPECT_NEAR(when.value.toDouble(), serial, 1e-7) << e.firstSync.toString().toStdString();
        }
        EXPECT_GT(compared, 100);
    }
    const QByteArray sheet = UnzipMember(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains("<cols>")) << "columns get widths";
    EXPECT_EQ(QDir(home()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral("sheet.xlsx.")).size(), 0)
        << "no temporary file is left";
}

TEST_F(WorksheetTest, TheColumnLimitAllows253Questions)
{
    EXPECT_FALSE(WorksheetTooWide(253));
    EXPECT_TRUE(WorksheetTooWide(254));
    TData& d = open(QStringLiteral("EN-US"));
    QList<int> types(253, 7);
    const SurveyFixture s = AddSurvey(d.Conn, QStringLiteral("Wide"), types, {});
    AddAnswer(d.Conn, 1, s.questions.last(), 0, QStringLiteral("last"), QDateTime(QDate(2026, 3, 3), QTime(8, 0)));
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(d.Conn, s.survey);
    ASSERT_EQ(qs.size(), 253);
    BuildWorksheetTable(d.Conn, request(s.survey, false), qs);
    EXPECT_EQ(d.Conn.tableColumns(QStringLiteral("Worksheet")).size(), 255);
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT Q253 FROM Worksheet")).toString(), QStringLiteral("last"));
}

TEST_F(WorksheetTest, AStopLeavesAnEmptyTableAndAFailureLosesNothing)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    const SurveyFixture s = AddSurvey(db, QStringLiteral("S"), {7}, {0});
    for (int r = 1; r <= 5; ++r)
        AddAnswer(db, r, s.questions[0], 0, QStringLiteral("answer of %1").arg(r),
                  QDateTime(QDate(2026, 3, 2), QTime(8, r)));
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(db, s.survey);

    int asked = 0;
    WorksheetFeedback stopAfterTwo;
    stopAfterTwo.stopRequested = [&asked] { return ++asked >= 2; };
    const WorksheetOutcome stopped = BuildWorksheetTable(db, request(s.survey, false), qs, stopAfterTwo);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(WorksheetTable::exists(db));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Worksheet")).toInt(), 0);

    // six answers of ten letters to one free question no longer fit its cell with the coding
    for (int i = 0; i < 6; ++i)
        AddAnswer(db, 9, s.questions[0], 0, QStringLiteral("abcdefghi%1").arg(i),
                  QDateTime(QDate(2026, 3, 2), QTime(9, i)));
    EXPECT_THROW(BuildWorksheetTable(db, request(s.survey, true), qs), QuillonError);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Worksheet")).toInt(), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 11);
    // without the coding each answer has a row of its own and the build goes through
    const WorksheetOutcome plain = BuildWorksheetTable(db, request(s.survey, false), qs);
    EXPECT_EQ(plain.rows, 11);
}

// The local file indexes the worksheet once its rows are in; every way a build ends leaves the
// table with its index, as the window reads it by respondent.
TEST_F(WorksheetTest, EveryEndOfABuildLeavesTheRespondentIndex)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    const SurveyFixture s = AddSurvey(db, QStringLiteral("S"), {7}, {0});
    for (int r = 1; r <= 3; ++r)
        AddAnswer(db, r, s.questions[0], 0, QStringLiteral("answer of %1").arg(r),
                  QDateTime(QDate(2026, 3, 2), QTime(8, r)));
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(db, s.survey);
    const QString indexed = QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = "
                                           "'IX_Worksheet_Respondent' AND tbl_name = 'Worksheet'");

    struct Case
    {
        const char* end;
        std::function<void()> build;
        int rows;
    };
    WorksheetFeedback stopAtOnce;
    stopAtOnce.stopRequested = [] { return true; };
    WorksheetRequest empty = request(s.survey, false);
    empty.period = Period::wholeDays(QDate(2025, 1, 1), QDate(2025, 1, 2));
    const Case cases[] = {
        {"complete", [&] { BuildWorksheetTable(db, request(s.survey, false), qs); }, 3},
        {"stopped", [&] { EXPECT_TRUE(BuildWorksheetTable(db, request(s.survey, false), qs, stopAtOnce).stopped); }, 0},
        {"no answers in the period", [&] { BuildWorksheetTable(db, empty, qs); }, 0},
        {"failed",
         [&] {
             // five answers of ten letters to one question overflow its cell with the coding
             for (int i = 0; i < 5; ++i)
                 AddAnswer(db, 4, s.questions[0], 0, QStringLiteral("abcdefghi%1").arg(i),
                           QDateTime(QDate(2026, 3, 2), QTime(9, i)));
             EXPECT_THROW(BuildWorksheetTable(db, request(s.survey, true), qs), QuillonError);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        c.build();
        EXPECT_EQ(db.scalar(indexed).toInt(), 1);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Worksheet")).toInt(), c.rows);
        EXPECT_FALSE(db.inTransaction());
    }
}

} // namespace

namespace {

// The CSV laid out straight from the answers is the table's export byte for byte: several answers
// to one question, both codings, answers stored late for earlier respondents, a period of part of
// the days; a period without answers writes nothing.
TEST_F(WorksheetTest, TheCsvWrittenFromTheAnswersIsTheTablesExport)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    // read in one stretch, and in stretches that respondents straddle
    for (const bool late : {false, true})
        CheckCsvEqualsTheTablesExport(d, home(), late ? 21 : 20, late, {0, 3});
    WorksheetRequest empty;
    empty.survey = 1;
    empty.period = Period::wholeDays(QDate(2030, 1, 1), QDate(2030, 1, 2));
    const QString none = home() + QStringLiteral("/none.csv");
    EXPECT_EQ(WriteWorksheetCsv(db, empty, ReadWorksheetQuestions(db, 1), none).rows, 0);
    EXPECT_FALSE(QFile::exists(none));
}

} // namespace

namespace {

// Answers without an import time stay out of every period, also of one that holds every dated
// answer of the survey (where the pass no longer compares each answer's time with the period). They
// come last, so the answers stay in respondent order and the pass in storage order is the one used.
TEST_F(WorksheetTest, UndatedAnswersStayOutOfAPeriodHoldingAllTheOthers)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    const SurveyFixture f = AddRandomAnswers(db, 31, 20);
    db.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES (:r, :q, "
                           "0, 'undated', NULL)"),
            {{"r", 5000}, {"q", f.questions.at(0)}});
    db.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES (:r, :q, "
                           "0, 'undated too', NULL)"),
            {{"r", 5001}, {"q", f.questions.at(1)}});
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(db, f.survey);
    for (const bool ownReader : {true, false}) {
        SCOPED_TRACE(ownReader ? "own reader" : "one connection");
        SnapshotReaders::setEnabled(ownReader);
        WorksheetRequest r;
        r.survey = f.survey;
        r.period = Period::wholeDays(QDate(2026, 3, 1), QDate(2026, 3, 5));
        BuildWorksheetTable(db, r, qs);
        const QList<SheetRow> built = BuiltWorksheet(db, qs);
        EXPECT_EQ(built, ReferenceWorksheet(db, r, qs));
        for (const SheetRow& row : built)
            EXPECT_FALSE(row.join(QLatin1Char('|')).contains(QStringLiteral("undated")));
    }
    SnapshotReaders::setEnabled(true);
}

} // namespace
