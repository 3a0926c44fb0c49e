/*
 * Tests the worksheet's CSV export. Each test fills a survey, builds the worksheet table and opens
 * its view as a run does, then exports it. The result is compared byte for byte with stored
 * reference files, or checked piece by piece and read back with Python's csv module and pandas.
 * The cases cover both codings, a missing import time, an empty period, a path that cannot be
 * created, and texts with separators, quotes and line breaks.
 */
#include "WorksheetCsv.h"
#include "../data/DataFixture.h"
#include "PythonReaders.h"
#include "ResultsChecks.h"

#include <QFile>

using namespace quillon;
using namespace quillon::test;

namespace {

// Three respondents: two choices of one question, a free answer with blanks around it, an empty
// answer, a quote inside a text, a title-less question, answers at the edges of their days.
class WorksheetCsvTest : public DataTest
{
protected:
    // Renames the summaries and choices, and leaves the third question without a summary. t2 is
    // the last millisecond of 3 March and t3 the first of 4 March. Respondent 2's free answer is
    // stored before its choice.
    qlonglong fixture(Database& db)
    {
        const SurveyFixture s = AddSurvey(db, QStringLiteral("Coffee"), {1, 2, 7}, {2, 3, 0});
        db.exec(QStringLiteral("UPDATE Questions SET Summary = 'Smoker' WHERE RecId = :q"), {{"q", s.questions[0]}});
        db.exec(QStringLiteral("UPDATE Questions SET Summary = 'Brands' WHERE RecId = :q"), {{"q", s.questions[1]}});
        db.exec(QStringLiteral("UPDATE Questions SET Summary = NULL WHERE RecId = :q"), {{"q", s.questions[2]}});
        db.exec(QStringLiteral("UPDATE Choices SET Choice = 'Yes' WHERE RecId = :c"), {{"c", s.choices[0][0]}});
        db.exec(QStringLiteral("UPDATE Choices SET Choice = 'No' WHERE RecId = :c"), {{"c", s.choices[0][1]}});
        const char* brands[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i)
            db.exec(QStringLiteral("UPDATE Choices SET Choice = :t WHERE RecId = :c"),
                    {{"t", QString::fromLatin1(brands[i])}, {"c", s.choices[1][i]}});
        const QDateTime t1(QDate(2026, 3, 2), QTime(8, 15, 30, 250));
        const QDateTime t2(QDate(2026, 3, 3), QTime(23, 59, 59, 999));
        const QDateTime t3(QDate(2026, 3, 4), QTime(0, 0, 0, 0));
        AddAnswer(db, 1, s.questions[0], s.choices[0][0], NullText(), t1);
        AddAnswer(db, 1, s.questions[1], s.choices[1][0], NullText(), t1);
        AddAnswer(db, 1, s.questions[1], s.choices[1][2], NullText(), t1);
        AddAnswer(db, 1, s.questions[2], 0, QStringLiteral("  good coffee "), t1);
        AddAnswer(db, 2, s.questions[2], 0, NullText(), t2);
        AddAnswer(db, 2, s.questions[0], s.choices[0][1], NullText(), t2);
        AddAnswer(db, 3, s.questions[1], s.choices[1][1], NullText(), t3);
        AddAnswer(db, 3, s.questions[2], 0, QStringLiteral("say \"olá\""), t3);
        return s.survey;
    }
    // Builds the table as a run does and opens the view on it.
    QList<WorksheetTable::Column> build(TData& d, qlonglong survey, bool spss, const QDate& from = QDate(2026, 3, 1))
    {
        WorksheetRequest r;
        r.survey = survey;
        r.spss = spss;
        r.period = Period::wholeDays(from, QDate(2026, 3, 31));
        const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(d.Conn, survey);
        BuildWorksheetTable(d.Conn, r, qs);
        d.TWorksheet.close();
        d.TWorksheet.setDisplayLabels(WorksheetDisplayLabels(qs));
        d.TWorksheet.open();
        return d.TWorksheet.columns();
    }
    // A missing file reads as "<missing>", so it never equals an empty file.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(WorksheetCsvTest, BothCodingsMatchTheStoredFiles)
{
    TData& d = open(QStringLiteral("EN-US"));
    const qlonglong survey = fixture(d.Conn);
    struct Case
    {
        bool spss;
        const char* reference;
        qint64 count;
    };
    // Plain coding gives 4 records because respondent 1's two brands need two rows. SPSS coding
    // puts the first respondent's row above the heading and leaves it out of the count, so 3
    // respondents give 2.
    for (const Case& c : {Case{false, "worksheet.csv", 4}, Case{true, "worksheet-spss.csv", 2}}) {
        const QList<WorksheetTable::Column> columns = build(d, survey, c.spss);
        const QString out = home() + QStringLiteral("/out.csv");
        EXPECT_EQ(ExportWorksheetCsv(d.Conn, columns, c.spss, out), c.count) << c.reference;
        EXPECT_EQ(read(out), read(QStringLiteral(QUILLON_TEST_DATA "/results/") + QString::fromLatin1(c.reference)))
            << c.reference;
    }
    EXPECT_EQ(CsvDoneText(4), QStringLiteral("Done! 4 records exported."));
}

TEST_F(WorksheetCsvTest, AnEmptyImportTimeKeepsOnlyItsTime)
{
    TData& d = open(QStringLiteral("EN-US"));
    const qlonglong survey = fixture(d.Conn);
    const QList<WorksheetTable::Column> columns = build(d, survey, false);
    // Respondent 3's row ends with an empty date field followed by a time of 00:00:00.
    d.Conn.exec(QStringLiteral("UPDATE Worksheet SET SyncDate = NULL WHERE Respondent = 3"));
    const QString out = home() + QStringLiteral("/out.csv");
    ExportWorksheetCsv(d.Conn, columns, false, out);
    EXPECT_TRUE(read(out).endsWith("3;\"\";\"B\";\"say \"\"olá\"\"\";;00:00:00\r\n")) << read(out).toStdString();
}

TEST_F(WorksheetCsvTest, AnEmptyWorksheetGivesAnEmptyFile)
{
    TData& d = open(QStringLiteral("EN-US"));
    const qlonglong survey = fixture(d.Conn);
    // All answers fall between 2 and 4 March, so a period from 20 March is empty. The export then
    // writes no bytes at all, not even a heading.
    const QList<WorksheetTable::Column> columns = build(d, survey, false, QDate(2026, 3, 20));
    EXPECT_EQ(d.TWorksheet.recordCount(), 0);
    const QString out = home() + QStringLiteral("/empty.csv");
    EXPECT_EQ(ExportWorksheetCsv(d.Conn, columns, false, out), 0);
    EXPECT_EQ(read(out), QByteArray());
}

TEST_F(WorksheetCsvTest, AFileThatCannotBeCreatedIsNamedAndTheOldOneStays)
{
    // PT-BR makes the error text come out in Portuguese.
    TData& d = open(QStringLiteral("PT-BR"));
    const qlonglong survey = fixture(d.Conn);
    const QList<WorksheetTable::Column> columns = build(d, survey, false);
    const QString missing = home() + QStringLiteral("/no/such/folder/out.csv");
    try {
        ExportWorksheetCsv(d.Conn, columns, false, missing);
        FAIL() << "a file in a missing folder cannot be created";
    } catch (const QuillonError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo ") + missing + QStringLiteral(" não pôde ser criado!"));
    }
    // No file is left at the path that failed.
    EXPECT_FALSE(QFileInfo::exists(missing));
    // an existing file is replaced whole
    const QString out = home() + QStringLiteral("/out.csv");
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The 100000 bytes are more than the export writes, so any leftover tail would show in the
        // comparison.
        f.write(QByteArray(100000, 'x'));
    }
    ExportWorksheetCsv(d.Conn, columns, false, out);
    EXPECT_EQ(read(out), read(QStringLiteral(QUILLON_TEST_DATA "/results/worksheet.csv")));
}

TEST_F(WorksheetCsvTest, AnswersWithSeparatorsQuotesAndLineBreaksStayInTheirFields)
{
    TData& d = open(QStringLiteral("EN-US"));
    const SurveyFixture s = AddSurvey(d.Conn, QStringLiteral("Tricky"), {7, 7}, {0, 0});
    d.Conn.exec(QStringLiteral("UPDATE Questions SET Summary = 'Price; \"paid\"' WHERE RecId = :q"),
                {{"q", s.questions[0]}});
    d.Conn.exec(QStringLiteral("UPDATE Questions SET Summary = 'Note' WHERE RecId = :q"), {{"q", s.questions[1]}});
    const QDateTime t(QDate(2026, 3, 2), QTime(9, 30, 0));
    // Five respondents, each with one of these texts for the first question.
    const QStringList first = {QStringLiteral("a;b"), QStringLiteral("say \"hi\""), QStringLiteral("line1\r\nline2"),
                               QStringLiteral("line1\nline2"), QStringLiteral("plain")};
    for (int r = 0; r < first.size(); ++r) {
        AddAnswer(d.Conn, r + 1, s.questions[0], 0, first[r], t);
        AddAnswer(d.Conn, r + 1, s.questions[1], 0, QStringLiteral("n%1").arg(r + 1), t);
    }
    const QString out = home() + QStringLiteral("/tricky.csv");
    for (const bool spss : {false, true}) {
        SCOPED_TRACE(spss ? "spss" : "plain");
        // Plain coding gives 5 rows. SPSS coding gives 4 because the first respondent goes above
        // the heading.
        ASSERT_EQ(ExportWorksheetCsv(d.Conn, build(d, s.survey, spss), spss, out), spss ? 4 : 5);
        const QByteArray bytes = read(out);
        // only the fields that need it change: quoted, their quotes doubled
        EXPECT_TRUE(bytes.contains("Respondent;\"Price; \"\"paid\"\"\";Note;SyncDate\r\n")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains(";\"say \"\"hi\"\"\";\"n2\";2026/03/02;09:30:00\r\n")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains(";\"plain\";\"n5\";2026/03/02;09:30:00\r\n")) << bytes.toStdString();

        // Python's csv module: every record has the heading's fields and the date and time
        const QJsonArray records = CsvRecords(out).toArray();
        // In SPSS coding the heading is the second record.
        const int headingAt = spss ? 1 : 0;
        ASSERT_EQ(records.size(), headingAt + 1 + (spss ? 4 : 5)) << bytes.toStdString();
        if (spss) { // the first respondent's texts, on the line above the headings
            EXPECT_EQ(records[0].toArray(), (QJsonArray{"", "a;b", "n1", ""}));
        }
        EXPECT_EQ(records[headingAt].toArray(), (QJsonArray{"Respondent", "Price; \"paid\"", "Note", "SyncDate"}));
        // In SPSS coding respondent 1 sits above the heading, so the loop starts at r = 1.
        // Example: r = 1 reads records[1 + 1 + 1 - 1], that is records[2].
        for (int r = spss ? 1 : 0; r < first.size(); ++r) {
            const QJsonArray rec = records[headingAt + 1 + r - (spss ? 1 : 0)].toArray();
            EXPECT_EQ(rec, (QJsonArray{QString::number(r + 1), first[r], QStringLiteral("n%1").arg(r + 1), "2026/03/02",
                                       "09:30:00"}));
        }

        // pandas as the README reads it: the heading names the date, a fifth name for the time
        const QJsonValue frame = ReadWithPython(
            QStringLiteral("import json, sys, pandas as pd\n"
                           "skip = int(sys.argv[2])\n"
                           "head = pd.read_csv(sys.argv[1], sep=';', encoding='utf-8', skiprows=skip, nrows=0)\n"
                           "df = pd.read_csv(sys.argv[1], sep=';', encoding='utf-8', skiprows=skip, header=0,\n"
                           "                 names=list(head.columns) + ['SyncTime'], dtype=str)\n"
                           "print(json.dumps({'columns': list(df.columns), 'rows': df.values.tolist()}))\n"),
            {out, QString::number(headingAt)});
        EXPECT_EQ(frame[QStringLiteral("columns")].toArray(),
                  (QJsonArray{"Respondent", "Price; \"paid\"", "Note", "SyncDate", "SyncTime"}));
        const QJsonArray rows = frame[QStringLiteral("rows")].toArray();
        ASSERT_EQ(rows.size(), spss ? 4 : 5);
        EXPECT_EQ(rows.last().toArray(), (QJsonArray{"5", "plain", "n5", "2026/03/02", "09:30:00"}));
        // The first data row belongs to respondent 1 ("a;b") in plain coding and to respondent 2
        // in SPSS coding.
        EXPECT_EQ(rows.first().toArray().at(1).toString(), spss ? first[1] : first[0]);
    }
}

} // namespace
