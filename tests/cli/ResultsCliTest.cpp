/*
 * Runs the command-line program as a child process against a database it creates with its own init
 * command, then checks what the collections and worksheet commands print, write and delete. The
 * fixture gives a `cli` runner that captures the exit code and both output streams, and a `fill`
 * step that inserts one survey with a choice question and a free-text question spread over three
 * days. Each test calls `fill` first, because the inserts need the tables that init creates.
 * Results are checked byte for byte in the files written, through unzip for spreadsheets, and
 * through Python readers for round trips.
 */
#include "../results/PythonReaders.h"
#include "Database.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace quillon;
using namespace quillon::test;

namespace {

// Outcome of one run; `code` stays -1 unless the process reports an exit code.
struct CliResult
{
    int code = -1;
    QString out;
    QString err;
};

// The collections and worksheet commands as users run them, over a database the demo filled.
class ResultsCliTest : public TestHome
{
protected:
    // Blocks for up to 60 seconds. A timeout only fails the expectation, so the test still goes on
    // with whatever output was captured.
    CliResult cli(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_CLI), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // The database lives under the fixture's home folder, which is where init creates it.
    QString dbPath() const { return home() + QStringLiteral("/Documents/Quillon/Quillon.db"); }
    // a survey with answers on three days, the middle day's edges included
    void fill()
    {
        // Init must run first: the inserts that follow need the tables it creates.
        ASSERT_EQ(cli({QStringLiteral("init")}).code, 0);
        Database db(QStringLiteral("fill"));
        db.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath()));
        db.connect();
        db.exec(QStringLiteral("INSERT INTO Surveys (RecId, Name) VALUES (1, 'Coffee')"));
        // FormType 2 is the question with choices and 7 the free-text one; the later outputs show
        // the first as choices and the second as text.
        db.exec(QStringLiteral("INSERT INTO Questions (RecId, Survey, Sequence, Summary, FormType) VALUES "
                               "(1, 1, 1, 'Drink', 2), (2, 1, 2, 'Why', 7)"));
        db.exec(QStringLiteral("INSERT INTO Choices (RecId, Question, Sequence, Choice) VALUES (1, 1, 1, 'Tea'), "
                               "(2, 1, 2, 'Café')"));
        // Respondent 1 picks both choices and writes a text on the first day, giving three rows.
        // Respondents 2 and 3 sit on the very first and very last millisecond of the second day.
        // Respondent 4 is on the third day. Each Choice of 0 marks a text-only answer.
        db.exec(QStringLiteral(
            "INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES "
            "(1, 1, 1, NULL, '2026-03-01 10:00:00.000'), (1, 1, 2, NULL, '2026-03-01 10:00:00.000'), "
            "(1, 2, 0, 'taste', '2026-03-01 10:00:00.000'), (2, 1, 2, NULL, '2026-03-02 00:00:00.000'), "
            "(3, 2, 0, 'habit', '2026-03-02 23:59:59.999'), (4, 1, 1, NULL, '2026-03-03 08:00:00.000')"));
        // Complements are tied to respondents 2 and 4 only, whose answers all fall on the days the
        // next test deletes.
        db.exec(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (2, 1, 'x'), "
                               "(4, 1, 'y')"));
    }
    // A file that cannot be opened reads as empty bytes, so a missing output fails the comparison
    // instead of the test crashing.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(ResultsCliTest, CollectionsListsAndDeletesDays)
{
    fill();
    CliResult r = cli({"collections", "--survey", "1"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The count is of answer rows, not respondents: the first day has one respondent but three
    // rows, so it shows 3.
    EXPECT_EQ(r.out, QStringLiteral("2026-03-01;3\n2026-03-02;2\n2026-03-03;1\n"));
    // Repeating --delete removes several days in one run, and the output then lists the days that
    // remain.
    r = cli({"collections", "--survey", "1", "--delete", "2026-03-02", "--delete", "2026-03-03"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2026-03-01;3\n"));
    Database db(QStringLiteral("check"));
    db.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath()));
    db.connect();
    // The complements of respondents 2 and 4 went with their days, so none are left.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Complements")).toInt(), 0);
    // a day without a collection deletes nothing at all
    r = cli({"collections", "--survey", "1", "--delete", "2026-03-01", "2026-04-01"});
    // The second day follows without its own --delete and is still read as a day to delete; it has
    // no answers, so the run fails with exit code 1.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("2026-04-01"))) << r.err.toStdString();
    // Three rows prove the first day survived even though it was a valid day in the same request.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 3);
}

TEST_F(ResultsCliTest, WorksheetWritesCsvAndXlsx)
{
    fill();
    const QString csv = home() + QStringLiteral("/w.csv");
    // With --spss, choice cells hold choice sequence numbers instead of choice text: respondent 4
    // chose the first choice and shows "1".
    CliResult r = cli({"worksheet", "--survey", "1", "--all", "--spss", "--format", "csv", "-o", csv});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Cells are separated by semicolons, lines end in CR LF, and answers are quoted. The sync
    // moment is split into a date cell and a time cell with milliseconds dropped, so 23:59:59.999
    // prints as 23:59:59 and the SyncDate header stands over two cells.
    EXPECT_EQ(read(csv), QByteArray(";\"1;2\";\"taste\";\r\n"
                                    "Respondent;Drink;Why;SyncDate\r\n"
                                    "2;\"2\";\"\";2026/03/02;00:00:00\r\n"
                                    "3;\"\";\"habit\";2026/03/02;23:59:59\r\n"
                                    "4;\"1\";\"\";2026/03/03;08:00:00\r\n"));
    EXPECT_TRUE(r.err.isEmpty()) << "no progress bar when standard error is no terminal: " << r.err.toStdString();
    // A range of one day keeps both of its edges, from midnight to 23:59:59.999, so respondents 2
    // and 3 are written and 1 and 4 are not.
    r = cli({"worksheet", "--survey", "1", "--from", "2026-03-02", "--to", "2026-03-02", "--format", "csv", "-o", csv,
             "--lang", "EN-US"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Without --spss the chosen choice appears as its text, written in UTF-8.
    EXPECT_EQ(read(csv), QByteArray("Respondent;Drink;Why;SyncDate\r\n"
                                    "2;\"Café\";\"\";2026/03/02;00:00:00\r\n"
                                    "3;\"\";\"habit\";2026/03/02;23:59:59\r\n"));
    const QString xlsx = home() + QStringLiteral("/w.xlsx");
    r = cli({"worksheet", "--survey", "1", "--all", "--format", "xlsx", "-o", xlsx, "--lang", "PT-BR"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QProcess unzip;
    // unzip -p prints the first sheet's XML straight from the archive, so the check needs the
    // unzip tool on the PATH.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    // With PT-BR, the respondent and sync headers are in Portuguese, and the accented choice text
    // is kept.
    EXPECT_TRUE(sheet.contains(QStringLiteral("Entrevistado"))) << sheet.left(400).toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("Sincronização")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("Café")));
}

// Writes answers holding the separator, quotes, CR LF and a lone CR, then reads the CSV with
// pandas and the spreadsheet with openpyxl and pandas to prove each cell comes back whole.
TEST_F(ResultsCliTest, AnswersHoldingSeparatorsQuotesAndBreaksReadBackWhole)
{
    fill();
    {
        Database db(QStringLiteral("fill"));
        db.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath()));
        db.connect();
        db.exec(QStringLiteral("INSERT INTO Surveys (RecId, Name) VALUES (2, 'Notes')"));
        // The question summary itself holds a separator and quotes, so the header row needs the
        // same quoting as the answers.
        db.exec(QStringLiteral("INSERT INTO Questions (RecId, Survey, Sequence, Summary, FormType) VALUES "
                               "(3, 2, 1, 'Say; \"it\"', 7), (4, 2, 2, 'Mood', 7)"));
        const QStringList texts = {QStringLiteral("a;b"), QStringLiteral("x\r\ny"), QStringLiteral("q \"z\""),
                                   QStringLiteral("one\rtwo")};
        // Respondents 10 to 13 each get one of the four texts on question 3 and a plain answer on
        // question 4. `:r` and `:a` are bound from the map passed with each statement.
        for (int r = 0; r < texts.size(); ++r) {
            db.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES "
                                   "(:r, 3, 0, :a, '2026-03-05 08:00:00.000'), (:r, 4, 0, 'ok', "
                                   "'2026-03-05 08:00:00.000')"),
                    {{"r", 10 + r}, {"a", texts[r]}});
        }
    }
    const QString csv = home() + QStringLiteral("/notes.csv");
    CliResult r = cli({"worksheet", "--survey", "2", "--all", "--format", "csv", "-o", csv, "--lang", "EN-US"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The script reads the header alone first, then rereads the data with one extra column name.
    // The date and time are two cells under the single SyncDate header, so the extra name is
    // needed for the row cells to line up. The script prints one JSON object.
    const QJsonValue frame = ReadWithPython(
        QStringLiteral("import json, sys, pandas as pd\n"
                       "head = pd.read_csv(sys.argv[1], sep=';', encoding='utf-8', nrows=0)\n"
                       "df = pd.read_csv(sys.argv[1], sep=';', encoding='utf-8', header=0,\n"
                       "                 names=list(head.columns) + ['SyncTime'])\n"
                       "print(json.dumps({'columns': list(df.columns), 'rows': df.astype(str).values.tolist()}))\n"),
        {csv});
    EXPECT_EQ(frame[QStringLiteral("columns")].toArray(),
              (QJsonArray{"Respondent", "Say; \"it\"", "Mood", "SyncDate", "SyncTime"}));
    // Every text, including "x\r\ny" and "one\rtwo", reads back exactly as stored.
    EXPECT_EQ(frame[QStringLiteral("rows")].toArray(),
              (QJsonArray{QJsonArray{"10", "a;b", "ok", "2026/03/05", "08:00:00"},
                          QJsonArray{"11", "x\r\ny", "ok", "2026/03/05", "08:00:00"},
                          QJsonArray{"12", "q \"z\"", "ok", "2026/03/05", "08:00:00"},
                          QJsonArray{"13", "one\rtwo", "ok", "2026/03/05", "08:00:00"}}));

    // the spreadsheet keeps each break as the break readers know, with no _x000D_ in its place
    const QString xlsx = home() + QStringLiteral("/notes.xlsx");
    r = cli({"worksheet", "--survey", "2", "--all", "--format", "xlsx", "-o", xlsx, "--lang", "EN-US"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // openpyxl yields every row, including the header, with non-text cells such as respondent
    // numbers replaced by None. pandas yields the second column's data rows.
    const QJsonValue sheet = ReadWithPython(
        QStringLiteral(
            "import json, sys, openpyxl, pandas as pd\n"
            "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
            "cells = [[c.value if isinstance(c.value, str) else None for c in row] for row in ws.iter_rows()]\n"
            "df = pd.read_excel(sys.argv[1])\n"
            "print(json.dumps({'openpyxl': cells, 'pandas': df.iloc[:, 1].tolist()}))\n"),
        {xlsx});
    const QJsonArray cells = sheet[QStringLiteral("openpyxl")].toArray();
    // One header row plus the four respondents.
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(cells[0].toArray().at(1), QJsonValue(QStringLiteral("Say; \"it\"")));
    EXPECT_EQ(cells[1].toArray().at(1), QJsonValue(QStringLiteral("a;b")));
    // In the spreadsheet, both CR LF and a lone CR come back as a single LF.
    EXPECT_EQ(cells[2].toArray().at(1), QJsonValue(QStringLiteral("x\ny")));
    EXPECT_EQ(cells[3].toArray().at(1), QJsonValue(QStringLiteral("q \"z\"")));
    EXPECT_EQ(cells[4].toArray().at(1), QJsonValue(QStringLiteral("one\ntwo")));
    EXPECT_EQ(sheet[QStringLiteral("pandas")].toArray(), (QJsonArray{"a;b", "x\ny", "q \"z\"", "one\ntwo"}));
}

// One bad request: its arguments, the exit code it must give, and a piece of text standard error
// must contain.
struct Refusal
{
    QStringList args;
    int code;
    const char* says;
};

// Usage errors give exit code 2 and failures found while running give 1. No case may leave the
// shared output file behind.
TEST_F(ResultsCliTest, BadRequestsFailClearlyAndWriteNothing)
{
    fill();
    const QString out = home() + QStringLiteral("/x.csv");
    // The two cases that point into a folder that does not exist use their own paths, so the check
    // on `out` does not cover them; their error text names the path instead.
    const QList<Refusal> cases = {
        {{"worksheet", "--survey", "1", "--format", "csv", "-o", out}, 2, "either --from and --to"},
        {{"worksheet", "--survey", "1", "--all", "--format", "ods", "-o", out},
         2,
         "--format needs csv, xlsx, sav or dta"},
        {{"worksheet", "--survey", "1", "--all", "--format", "csv"}, 2, "needs -o FILE"},
        {{"worksheet", "--survey", "1", "--from", "2026-03-09", "--to", "2026-03-01", "--format", "csv", "-o", out},
         2,
         "comes after"},
        {{"worksheet", "--survey", "7", "--all", "--format", "csv", "-o", out}, 1, "no survey with RecId 7"},
        {{"worksheet", "--survey", "1", "--from", "2026-05-01", "--to", "2026-05-02", "--format", "csv", "-o", out},
         1,
         "has no answers"},
        {{"worksheet", "--survey", "1", "--from", "2026-05-01", "--to", "2026-05-02", "--format", "xlsx", "-o", out},
         1,
         "has no answers"},
        {{"worksheet", "--survey", "1", "--all", "--format", "csv", "-o", home() + "/missing/x.csv"},
         1,
         "/missing/x.csv não pôde ser criado!"},
        {{"worksheet", "--survey", "1", "--all", "--format", "xlsx", "-o", home() + "/missing/x.xlsx"},
         1,
         "/missing/x.xlsx cannot be created"},
        {{"worksheet", "--survey", "1", "--all", "--format", "csv", "-o", dbPath()}, 1, "Quillon.db"},
        {{"collections"}, 2, "needs --survey"},
        {{"collections", "--survey", "1", "--delete", "1/3/2026"}, 2, "YYYY-MM-DD"},
    };
    // Every case is checked even after one fails, and each message names the command line that
    // produced it.
    for (const Refusal& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.args.join(' ').toStdString() << "\n"
                                                               << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << c.args.join(' ').toStdString();
    }
    // The case that sends output to the database path must not have truncated the database.
    EXPECT_GT(QFileInfo(dbPath()).size(), 0);
}

} // namespace
