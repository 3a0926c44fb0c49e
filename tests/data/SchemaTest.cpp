/*
 * Tests how TData opens and maintains the local SQLite database. The first open creates the file,
 * ten tables in a fixed order and ten IX_ indexes; later opens create only missing tables and
 * repair the Operators.Serial column. lastSchemaStatements records the statements the latest open
 * sent, and it is the tests' view of what changed. Further tests cover declared-type checks,
 * cascading deletes, corrupt files, unknown drivers, compaction of free and shared files, demo
 * data and an unreachable server.
 */
#include "DataFixture.h"
#include "DemoData.h"
#include "Errors.h"

#include <QFile>
#include <QFileInfo>

using namespace quillon;
using namespace quillon::test;

namespace {

using SchemaTest = DataTest;

// Keeps the third space-separated word of each statement starting with "CREATE TABLE ", so "CREATE
// TABLE Surveys (..." yields "Surveys"; index and ALTER statements are skipped.
QStringList createdTables(const QStringList& statements)
{
    QStringList names;
    for (const QString& s : statements)
        if (s.startsWith(QLatin1String("CREATE TABLE ")))
            names << s.section(QLatin1Char(' '), 2, 2);
    return names;
}

// The first open also sets DataFolder under the home, leaves every dataset in openOrder active and
// seeds Types with ten rows.
TEST_F(SchemaTest, FirstOpenCreatesTheFileAndAllTablesInOrder)
{
    TData& d = open();
    EXPECT_TRUE(QFileInfo::exists(appState().DbDatabase));
    EXPECT_EQ(createdTables(d.lastSchemaStatements),
              (QStringList{"Surveys", "Questions", "Types", "Choices", "Conditionals", "Operators", "Responses",
                           "Complements", "ImportedSessions", "RespondentLinks"}));
    EXPECT_EQ(appState().DataFolder, home() + QStringLiteral("/Documents/Quillon"));
    for (Dataset* ds : d.openOrder())
        EXPECT_TRUE(ds->active()) << ds->name().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Types")), 10);
    // the indexes the later queries need are there
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX_%'")),
              10);
}

// The two tables are dropped in one order but recreated in schema order (Choices before
// Complements), and a third open finds nothing to create and sends no statements.
TEST_F(SchemaTest, ReopeningCreatesOnlyTheMissingTables)
{
    TData& d = open();
    d.Conn.exec(QStringLiteral("DROP TABLE Complements"));
    d.Conn.exec(QStringLiteral("DROP TABLE Choices"));
    d.CloseDatabase();
    d.OpenDatabase();
    EXPECT_EQ(createdTables(d.lastSchemaStatements), (QStringList{"Choices", "Complements"}));
    d.CloseDatabase();
    d.OpenDatabase();
    EXPECT_TRUE(d.lastSchemaStatements.isEmpty());
}

// Inside the block an older Operators table is rebuilt whose Serial allows only 10 characters, one
// row is stored and the database is closed. The module object itself survives in data.
TEST_F(SchemaTest, ANarrowSerialColumnIsWidenedKeepingItsRows)
{
    {
        // an older database whose Operators.Serial holds 10 characters
        TData& d = open();
        d.Conn.exec(QStringLiteral("DROP TABLE Operators"));
        d.Conn.exec(QStringLiteral("CREATE TABLE Operators ( [User] VARCHAR(50) NOT NULL, [Password] VARCHAR(10) NULL, "
                                   "[Location] VARCHAR(50) NULL, [Target] INT NOT NULL DEFAULT 0, [Serial] VARCHAR(10) "
                                   "NULL CHECK (length([Serial]) <= 10), [LastSync] DATETIME NULL, [Log] TEXT NULL, "
                                   "CONSTRAINT PK_Operators PRIMARY KEY ( [User] ) )"));
        d.Conn.exec(
            QStringLiteral("INSERT INTO Operators ([User], [Serial], [Target]) VALUES ('ana', '1234567890', 5)"));
        d.CloseDatabase();
    }
    TData& d = *data;
    d.OpenDatabase();
    // The widening is a single statement, and the row 'ana' with Target 5 must survive it.
    ASSERT_EQ(d.lastSchemaStatements.size(), 1);
    EXPECT_TRUE(d.lastSchemaStatements.first().contains(QStringLiteral("Serial VARCHAR(15)")));
    for (const ColumnInfo& c : d.Conn.tableColumns(QStringLiteral("Operators"))) {
        if (c.name == QLatin1String("Serial")) {
            EXPECT_EQ(c.size, 15);
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Operators WHERE [User] = 'ana' AND Target = 5")), 1);
    // 15 characters now fit, 16 still do not
    d.Conn.exec(QStringLiteral("UPDATE Operators SET Serial = '123456789012345'"));
    // The 16-character update still fails, so the new column keeps a length check at 15.
    EXPECT_THROW(d.Conn.exec(QStringLiteral("UPDATE Operators SET Serial = '1234567890123456'")), QuillonError);
    d.CloseDatabase();
    d.OpenDatabase();
    EXPECT_TRUE(d.lastSchemaStatements.isEmpty()) << "a column already of length 15 sends nothing";
}

// Deletes one of two surveys and expects its questions, choices, conditionals, responses and
// complements to be gone. Only k1 remains, and it still points to Keep.
TEST_F(SchemaTest, DeletingASurveyCascadesToEverythingBelowIt)
{
    TData& d = open();
    const QVariant keep = newSurvey(QStringLiteral("Keep"));
    newQuestion(QStringLiteral("k1"));
    const QVariant gone = newSurvey(QStringLiteral("Gone"));
    // Puts TSurveys on Gone before its questions and choices are added beneath it.
    ASSERT_TRUE(d.TSurveys.locate(QStringLiteral("RecId"), gone));
    const QVariant q1 = newQuestion(QStringLiteral("q1"));
    const QVariant c1 = newChoice(QStringLiteral("c1"));
    const QVariant q2 = newQuestion(QStringLiteral("q2"));
    d.Conn.exec(QStringLiteral("INSERT INTO Conditionals (Survey, Question, Choice, JumpTo) VALUES (:s, :q, :c, :j)"),
                {{"s", gone}, {"q", q1}, {"c", c1}, {"j", q2}});
    d.Conn.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice) VALUES (1, :q, :c)"),
                {{"q", q1}, {"c", c1}});
    d.Conn.exec(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (1, :q, 'x')"),
                {{"q", q2}});

    // Adding questions and choices moved the datasets, so the survey is located again before it is
    // deleted.
    ASSERT_TRUE(d.TSurveys.locate(QStringLiteral("RecId"), gone));
    d.TSurveys.deleteRecord();
    for (const char* table : {"Choices", "Conditionals", "Responses", "Complements"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0) << table;
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT Survey FROM Questions")), keep.toLongLong());
}

struct RefusedCase
{
    const char* what;
    const char* sql;
};

// Combines the schema fixture with a parameter row, so each refused statement runs against a
// freshly opened database.
class RefusedTest : public SchemaTest, public ::testing::WithParamInterface<RefusedCase>
{
};

// Each statement must throw and also leave the Questions count unchanged, so a partial write does
// not count as a pass.
TEST_P(RefusedTest, TheEngineRefusesWhatTheDeclaredTypesDoNotAllow)
{
    TData& d = open();
    const QVariant s = newSurvey(QStringLiteral("S"));
    newQuestion(QStringLiteral("q"));
    const qlonglong before = count(QStringLiteral("SELECT COUNT(*) FROM Questions"));
    EXPECT_THROW(d.Conn.exec(QString::fromLatin1(GetParam().sql), {{"s", s}}), QuillonError) << GetParam().what;
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTest,
    ::testing::Values(RefusedCase{"summary over 50",
                                  "INSERT INTO Questions (Survey, Summary) VALUES (:s, printf('%.51c', 'x'))"},
                      RefusedCase{"sequence over 255", "INSERT INTO Questions (Survey, Sequence) VALUES (:s, 256)"},
                      RefusedCase{"negative sequence", "INSERT INTO Questions (Survey, Sequence) VALUES (:s, -1)"},
                      RefusedCase{"text in a number", "INSERT INTO Questions (Survey, FormType) VALUES (:s, 'abc')"},
                      RefusedCase{"flag other than 0/1", "INSERT INTO Questions (Survey, Complete) VALUES (:s, 2)"},
                      RefusedCase{"unknown survey", "INSERT INTO Questions (Survey) VALUES (:s + 1000)"},
                      RefusedCase{"NULL survey", "INSERT INTO Questions (Survey) VALUES (NULL)"}));

// A failed post leaves the dataset in dsInsert with nothing written, so correcting the value and
// posting again succeeds. Putting letters into a number fails at setValue already, with a message
// naming both the field and the value.
TEST_F(SchemaTest, AnOverLongValueThroughADatasetKeepsTheRowInInsert)
{
    TData& d = open();
    d.TSurveys.insert();
    d.TSurveys.setValue(QStringLiteral("Name"), QString(51, QLatin1Char('n')));
    EXPECT_THROW(d.TSurveys.post(), QuillonError);
    EXPECT_EQ(d.TSurveys.state(), Dataset::dsInsert);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 0);
    d.TSurveys.setValue(QStringLiteral("Name"), QString(50, QLatin1Char('n')));
    d.TSurveys.post();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 1);
    // letters for a number give a clear message naming the field
    d.TQuestions.insert();
    try {
        d.TQuestions.setValue(QStringLiteral("Sequence"), QStringLiteral("abc"));
        FAIL();
    } catch (const QuillonError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Sequence")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("abc")));
    }
}

// Deleting the highest RecId and inserting again must still give a larger number, so a deleted key
// is never reused.
TEST_F(SchemaTest, RecIdsAreNeverGivenTwice)
{
    TData& d = open();
    newSurvey(QStringLiteral("a"));
    const qlonglong second = newSurvey(QStringLiteral("b")).toLongLong();
    d.TSurveys.locate(QStringLiteral("RecId"), second);
    d.TSurveys.deleteRecord();
    EXPECT_GT(newSurvey(QStringLiteral("c")).toLongLong(), second);
}

// Two hundred copies of one text line make a file of a few kilobytes that is not a database.
// Opening it must fail with the engine's message, leave the connection closed, keep the bytes
// unchanged and create no -wal file.
TEST_F(SchemaTest, ACorruptFileIsReportedAndLeftUntouched)
{
    const QString path = home() + QStringLiteral("/Documents/Quillon/Quillon.db");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray junk = QByteArray("this is not a database at all\n").repeated(200);
    f.write(junk);
    f.close();
    data = std::make_unique<TData>();
    data->DataModuleCreate();
    data->ReadIniFile();
    try {
        data->OpenDatabase();
        FAIL() << "a file that is no database must not open";
    } catch (const QuillonError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("not a database"))) << e.message().toStdString();
    }
    EXPECT_FALSE(data->Conn.isConnected());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
}

// The lowercase "access" matches no driver, so the open fails before any database file is created.
TEST_F(SchemaTest, AnUnknownDriverFailsWithoutCreatingAFile)
{
    QFile ini(appState().IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[MainData]\nDriver=access\n");
    ini.close();
    data = std::make_unique<TData>();
    data->DataModuleCreate();
    data->ReadIniFile();
    EXPECT_THROW(data->OpenDatabase(), QuillonError);
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Documents/Quillon/Quillon.db")));
}

// Sets up three surveys with four questions and one choice each, plus an operator with a
// millisecond LastSync. It then adds 20000 responses under a fifth survey and deletes it, freeing
// many pages.
TEST_F(SchemaTest, CompactionKeepsEveryRow)
{
    TData& d = open();
    for (int s = 0; s < 3; ++s) {
        newSurvey(QStringLiteral("S%1").arg(s));
        for (int q = 0; q < 4; ++q) {
            newQuestion(QStringLiteral("Q%1").arg(q));
            newChoice(QStringLiteral("C"));
        }
    }
    d.Conn.exec(QStringLiteral("INSERT INTO Operators ([User], LastSync, Log) VALUES ('op', :t, 'log')"),
                {{"t", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6))}});
    // a survey with many answers, deleted: its pages are left free in the file
    newSurvey(QStringLiteral("to delete"));
    const QVariant q = newQuestion(QStringLiteral("big"));
    // The recursive query counts i from 1 to 20000, and printf('%050d', i) pads each answer to 50
    // digits so the freed space is large.
    d.Conn.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                               "INSERT INTO Responses (Respondent, Question, Answer) SELECT i, :q, printf('%050d', i) "
                               "FROM n"),
                {{"q", q}});
    d.TSurveys.deleteRecord();
    // The TRUNCATE checkpoint moves the write-ahead log into the main file, so freelist_count and
    // the file size reflect the deleted rows.
    d.Conn.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_GT(d.Conn.scalar(QStringLiteral("PRAGMA freelist_count")).toInt(), 100);
    QMap<QString, qlonglong> before;
    for (const QString& t : schemaTables())
        before[t] = count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t));
    const qint64 sizeBefore = QFileInfo(appState().DbDatabase).size();

    // Afterwards there are no messages, every table has its old count, the temporary QuillonTp.db
    // is gone, no page is free, the file is under half its old size, LastSync keeps its
    // milliseconds and the datasets are open again.
    d.CompactAndReopen();
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
    for (const QString& t : schemaTables())
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)), before[t]) << t.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Documents/Quillon/QuillonTp.db")));
    // the free pages are gone: the file is really rewritten
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("PRAGMA freelist_count")).toInt(), 0);
    EXPECT_LT(QFileInfo(appState().DbDatabase).size(), sizeBefore / 2);
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT LastSync FROM Operators")).toString(),
              QStringLiteral("2026-01-02 03:04:05.006"));
    EXPECT_TRUE(d.TSurveys.active());
    // a key is still never given twice after compaction
    EXPECT_GT(newSurvey(QStringLiteral("after")).toLongLong(), 4);
}

TEST_F(SchemaTest, CompactingAMissingFileSaysSo)
{
    TData& d = open();
    const QString missing = home() + QStringLiteral("/nowhere.db");
    // A missing path yields exactly one error message of a fixed form and one beep.
    d.CompactMDB(missing);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Error: ") + missing + QStringLiteral(" not found."));
    EXPECT_EQ(messages[0].kind, mtError);
    EXPECT_EQ(beeps, 1);
}

} // namespace

namespace {

using DemoTest = quillon::test::DataTest;

TEST_F(DemoTest, DemoDataIsAConsistentLivingSurvey)
{
    TData& d = open(QStringLiteral("EN-US"));
    // The call asks for 40 respondents spread over 4 days ending on 10 May. The checks expect ten
    // questions covering ten distinct form types, two operators, a response count equal to the
    // returned summary and two jump rules that are valid.
    const DemoSummary s = FillDemoData(d, 40, 4, QDate(2026, 5, 10));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT FormType) FROM Questions")), 10);
    EXPECT_EQ(s.questions, 10);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Operators")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")), 40);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT date(SyncDate)) FROM Responses")), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT MAX(date(SyncDate)) = '2026-05-10' FROM Responses")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), s.responses);
    // each jump rule: a choice question, one of its own choices, and a later target
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM Conditionals c JOIN Questions b ON b.RecId = c.Question "
                  "JOIN Choices o ON o.RecId = c.Choice AND o.Question = b.RecId "
                  "JOIN Questions j ON j.RecId = c.JumpTo AND j.Sequence > b.Sequence WHERE b.FormType IN (1, 2, 3)")),
              2);
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT Name FROM Surveys")).toString(), QStringLiteral("Sample survey"));
    // a second run adds another survey and numbers its respondents after the first ones
    FillDemoData(d, 5, 1, QDate(2026, 5, 11));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")), 45);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Operators")), 2);
}

} // namespace

namespace {

using CompactInUseTest = quillon::test::DataTest;

TEST_F(CompactInUseTest, AFileHeldByAnotherProgramIsNotReplaced)
{
    TData& d = open();
    newSurvey(QStringLiteral("kept"));
    // another program keeps the file open and has written to it
    Database other(QStringLiteral("other"));
    other.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(appState().DbDatabase));
    other.connect();
    other.exec(QStringLiteral("INSERT INTO Surveys (Name) VALUES ('from the other program')"));

    // Compaction must give up with one "in use" error and leave no temporary file. Both
    // connections then still see the two surveys.
    d.CompactAndReopen();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].kind, mtError);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("in use"))) << messages[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Documents/Quillon/QuillonTp.db")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 2);
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT COUNT(*) FROM Surveys")).toInt(), 2);
}

} // namespace

namespace {

using ServerTest = quillon::test::DataTest;

TEST_F(ServerTest, AnUnreachableServerGivesTheEnginesMessage)
{
    // a port on this machine where nothing listens
    QFile ini(appState().IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Port 1 on the loopback address, with MySQL credentials written to the ini before the module
    // reads it.
    ini.write("[MainData]\nDriver=MYSQL\nServer=127.0.0.1:1\nUsername=u\nPassword=p\nDatabase=Quillon\n");
    ini.close();
    data = std::make_unique<TData>();
    data->DataModuleCreate();
    data->ReadIniFile();
    ASSERT_EQ(data->CreateStringConnection(appState().DbDriver, appState().DbServer, false, appState().DbUsername,
                                           appState().DbPassword, appState().DbDatabase),
              QStringLiteral("Provider=QMYSQL;Data Source=127.0.0.1:1;Initial Catalog=Quillon;User ID=u;Password=p;"
                             "Persist Security Info=True;"));
    // Opening fails with a non-empty message that does not contain the password, and it leaves
    // both the connection and the datasets closed.
    try {
        data->OpenDatabase();
        FAIL() << "nothing listens there";
    } catch (const QuillonError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(e.message().contains(QStringLiteral("Password=p"))) << "the password is never shown";
    }
    EXPECT_FALSE(data->Conn.isConnected());
    EXPECT_FALSE(data->TSurveys.active());
}

} // namespace

namespace {

using SerialTypeTest = quillon::test::DataTest;

// An Operators table whose Serial is INT with the value 4711 is rebuilt. Reopening turns the
// column into a 15-character string, and the stored value becomes the text '4711'.
TEST_F(SerialTypeTest, ASerialOfAnotherTypeBecomesTextKeepingItsValues)
{
    {
        TData& d = open();
        d.Conn.exec(QStringLiteral("DROP TABLE Operators"));
        d.Conn.exec(QStringLiteral("CREATE TABLE Operators ( [User] VARCHAR(50) NOT NULL, [Password] VARCHAR(10) NULL, "
                                   "[Location] VARCHAR(50) NULL, [Target] INT NOT NULL DEFAULT 0, [Serial] INT NULL, "
                                   "[LastSync] DATETIME NULL, [Log] TEXT NULL, CONSTRAINT PK_Operators PRIMARY KEY ( "
                                   "[User] ) )"));
        d.Conn.exec(QStringLiteral("INSERT INTO Operators ([User], [Serial]) VALUES ('ana', 4711)"));
        d.CloseDatabase();
    }
    TData& d = *data;
    d.OpenDatabase();
    for (const ColumnInfo& c : d.Conn.tableColumns(QStringLiteral("Operators"))) {
        if (c.name == QLatin1String("Serial")) {
            EXPECT_EQ(c.type, FieldType::String);
            EXPECT_EQ(c.size, 15);
        }
    }
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT Serial || '/' || typeof(Serial) FROM Operators")).toString(),
              QStringLiteral("4711/text"));
    // a table without the column at all cannot be mended: the engine's error stops the opening
    d.Conn.exec(QStringLiteral("DROP TABLE Operators"));
    // This table has no Serial column at all, so the next open must throw.
    d.Conn.exec(QStringLiteral("CREATE TABLE Operators ( [User] VARCHAR(50) NOT NULL PRIMARY KEY )"));
    d.CloseDatabase();
    EXPECT_THROW(d.OpenDatabase(), QuillonError);
}

} // namespace
