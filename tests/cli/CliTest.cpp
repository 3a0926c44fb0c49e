/*
 * Runs the built command-line program as a separate process inside a private home folder and
 * checks its exit code, its output and the files it leaves behind. Each run goes through cli,
 * which waits up to a minute and collects both output streams. query then reads the resulting
 * SQLite database through a fresh connection of its own. The tests cover init, demo and preview,
 * the --lang option, argument checking with exit code 2, and failures of the work with exit code
 * 1. They also cover concurrent first runs, a database locked by another connection, a driver
 * setting that is not accepted, and respondent numbers at the column's limit.
 */
#include "Database.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <memory>
#include <vector>

using namespace quillon;
using namespace quillon::test;

namespace {

// Exit code plus both output streams decoded as UTF-8; code stays -1 only if it is never set from
// a run.
struct CliRun
{
    int code = -1;
    QString out;
    QString err;
};

class CliTest : public TestHome
{
protected:
    CliRun cli(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_CLI), args);
        // A run that does not finish in 60 seconds fails the test, but its partial output is still
        // returned.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Both paths sit under the test's home folder, so each test starts with no database and no
    // settings file.
    QString dbPath() const { return home() + QStringLiteral("/Documents/Quillon/Quillon.db"); }
    QString iniPath() const { return home() + QStringLiteral("/.config/Norvane/Quillon/Quillon.ini"); }
    QVariant query(const QString& sql)
    {
        // A separate connection opened for each query, so nothing is held open between program
        // runs.
        Database db(QStringLiteral("check"));
        db.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath()));
        db.connect();
        return db.scalar(sql);
    }
};

TEST_F(CliTest, InitCreatesTheDatabaseAndListsEveryTable)
{
    const CliRun r = cli({QStringLiteral("init")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("engine: SQLite\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("database: ") + dbPath() + QLatin1Char('\n')));
    // Each count must be a whole line, so "Types: 10" cannot match inside a longer number; ten
    // rows of Types are filled in on creation and every other table starts empty.
    for (const char* line : {"Surveys: 0", "Questions: 0", "Types: 10", "Choices: 0", "Conditionals: 0", "Operators: 0",
                             "Responses: 0", "Complements: 0"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(line) + QLatin1Char('\n'))) << line;
    EXPECT_TRUE(QFileInfo::exists(dbPath()));
    EXPECT_FALSE(QFileInfo::exists(iniPath())) << "init never writes the settings";
    // Without --lang, the type names are written in Portuguese.
    EXPECT_EQ(query(QStringLiteral("SELECT FormType FROM Types WHERE Code = 7")).toString(),
              QStringLiteral("Livre - Alfanumérico"));
}

TEST_F(CliTest, LangSwitchesThisRunOnly)
{
    CliRun r = cli({QStringLiteral("init"), QStringLiteral("--lang"), QStringLiteral("EN-US")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT FormType FROM Types WHERE Code = 7")).toString(),
              QStringLiteral("Free Form - Alphanumeric"));
    EXPECT_FALSE(QFileInfo::exists(iniPath()));
    // The second init runs without --lang, rewrites the name in the default language, and shows
    // the option was not saved.
    r = cli({QStringLiteral("init")});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(query(QStringLiteral("SELECT FormType FROM Types WHERE Code = 7")).toString(),
              QStringLiteral("Livre - Alfanumérico"));
}

TEST_F(CliTest, AFileThatIsNoDatabaseGivesOneClearLineAndStaysUntouched)
{
    QDir().mkpath(QFileInfo(dbPath()).path());
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 5000 bytes that are not a SQLite file, kept so the test can check afterwards that they were
    // left exactly as they were.
    const QByteArray junk = QByteArray(5000, 'z');
    f.write(junk);
    f.close();
    const CliRun r = cli({QStringLiteral("init")});
    EXPECT_NE(r.code, 0);
    // Exactly one newline, so the failure is a single line, and it names the file's path.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(dbPath())) << r.err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

// A command line together with a piece of text its error output must contain.
struct BadArgs
{
    QStringList args;
    const char* says;
};

TEST_F(CliTest, BadArgumentsAreRefusedWithAMessage)
{
    // Language codes are matched case by case, so "pt-br" is refused while "PT-BR" is accepted
    // elsewhere. The limits shown are inclusive: respondents may be 0 to 10000000 and days 1 to
    // 36500.
    const QList<BadArgs> cases = {
        {{"init", "--lang", "fr"}, "unknown language 'fr'"},
        {{"init", "--lang", "FR"}, "unknown language 'FR'"},
        {{"preview", "--survey", "1", "--lang", "pt-br"}, "unknown language 'pt-br'"},
        {{"init", "--lang"}, "--lang needs"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"demo", "--respondents", "many"}, "--respondents needs a whole number"},
        {{"demo", "--respondents", "-1"}, "--respondents needs a whole number from 0 to 10000000"},
        {{"demo", "--days", "10000000"}, "--days needs a whole number from 1 to 36500"},
        {{"demo", "--days", "0"}, "--days needs a whole number from 1 to 36500"},
        {{"init", "extra"}, "unexpected argument 'extra'"},
        {{"demo", "--lang", "EN-US", "--days", "2", "more"}, "unexpected argument 'more'"},
        {{}, "usage:"},
    };
    for (const BadArgs& c : cases) {
        const CliRun r = cli(c.args);
        // a slip in the command line is a usage error, told apart from a failure of the work
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
    }
    // Checked once after all the cases, so none of the refused command lines created the database.
    EXPECT_FALSE(QFileInfo::exists(dbPath())) << "a wrong command line opens or creates nothing";
}

TEST_F(CliTest, PreviewNeverReplacesTheDatabaseAndWritesWholeFiles)
{
    ASSERT_EQ(cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("3")}).code, 0);
    const QByteArray before = [this] {
        QFile f(dbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Keeps the database bytes from the demo run; an empty read would mean the demo wrote nothing.
    ASSERT_FALSE(before.isEmpty());
    // the file itself, its journals, and the same file reached through another spelling
    const QString folder = QFileInfo(dbPath()).path();
    // Every one of these targets must be turned down, the last one because it resolves to the
    // database file through ".." and ".".
    for (const QString& target : {dbPath(), dbPath() + QStringLiteral("-wal"), dbPath() + QStringLiteral("-shm"),
                                  folder + QStringLiteral("/../Quillon/./Quillon.db")}) {
        const CliRun r = cli({QStringLiteral("preview"), QStringLiteral("--survey"), QStringLiteral("1"),
                              QStringLiteral("--lang"), QStringLiteral("EN-US"), QStringLiteral("-o"), target});
        EXPECT_EQ(r.code, 1) << target.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("cannot be replaced"))) << r.err.toStdString();
    }
    // The demo survey is still there after all four refused runs.
    EXPECT_EQ(query(QStringLiteral("SELECT Name FROM Surveys")).toString(), QStringLiteral("Pesquisa de exemplo"));

    // an existing page is replaced as a whole, and no temporary file is left beside it
    const QString page = home() + QStringLiteral("/page.htm");
    {
        QFile old(page);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // A large old file, so any of its bytes left after the new page was written would show up
        // as "ooo".
        old.write(QByteArray(200000, 'o'));
    }
    const CliRun r =
        cli({QStringLiteral("preview"), QStringLiteral("--survey"), QStringLiteral("1"), QStringLiteral("-o"), page});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile written(page);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray html = written.readAll();
    EXPECT_TRUE(html.startsWith("<")) << html.left(40).toStdString();
    EXPECT_FALSE(html.contains("ooo"));
    // Only regular files are listed; the page must be the only one, so nothing else is left beside
    // it.
    EXPECT_EQ(QDir(home()).entryList(QDir::Files), QStringList{QStringLiteral("page.htm")});
    // a folder that does not exist: a clear failure and nothing half written
    const CliRun bad = cli({QStringLiteral("preview"), QStringLiteral("--survey"), QStringLiteral("1"),
                            QStringLiteral("-o"), home() + QStringLiteral("/no/such/folder/p.htm")});
    // Exit code 1 marks a failure of the work, not a usage slip, and the message names the missing
    // path.
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("no/such/folder/p.htm"))) << bad.err.toStdString();
}

TEST_F(CliTest, CopiesStartedTogetherOnANewDatabaseAllSucceed)
{
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        // All four start before any is waited on, so they race to create the same new database.
        runs.back()->start(QStringLiteral(QUILLON_CLI), {QStringLiteral("init")});
    }
    for (auto& p : runs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('Surveys', "
                                   "'Questions', 'Types', 'Choices', 'Conditionals', 'Operators', 'Responses', "
                                   "'Complements')"))
                  .toInt(),
              8);
    // Every table exists once and the ten Types rows are not repeated, even though four runs
    // created the database at the same time.
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Types")).toInt(), 10);
}

TEST_F(CliTest, ADatabaseHeldByAnotherProgramIsNamedAsSuch)
{
    ASSERT_EQ(cli({QStringLiteral("init")}).code, 0);
    Database holder(QStringLiteral("holder"));
    holder.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath()));
    holder.connect();
    // BEGIN IMMEDIATE takes SQLite's write lock and keeps it until the ROLLBACK, so the demo run
    // meets a locked file.
    holder.exec(QStringLiteral("BEGIN IMMEDIATE"));
    const CliRun r = cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("1")});
    holder.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("The database '%1' is in use by another program").arg(dbPath())))
        << r.err.toStdString();
    // The demo stored nothing while the lock was held.
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Surveys")).toInt(), 0);
}

TEST_F(CliTest, AnUnknownDriverIsNamedWithTheAcceptedOnes)
{
    QDir().mkpath(QFileInfo(iniPath()).path());
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // A settings file whose [MainData] section names a driver the program does not accept.
    ini.write("[MainData]\r\nDriver=ORACLE\r\n");
    ini.close();
    const CliRun r = cli({QStringLiteral("init")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("'ORACLE'"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ACCESS, MYSQL, POSTGRESQL, SQLSERVER"))) << r.err.toStdString();
    // The list of accepted drivers is not empty, so the message never shows a pair of empty
    // parentheses.
    EXPECT_FALSE(r.err.contains(QStringLiteral("()"))) << r.err.toStdString();
}

TEST_F(CliTest, RespondentNumbersStopAtTheColumnsLimitBeforeAnythingIsStored)
{
    ASSERT_EQ(cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("1")}).code, 0);
    {
        Database db(QStringLiteral("raise"));
        db.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath()));
        db.connect();
        // Every stored respondent is given 2147483600, 47 short of 2147483647, the largest signed
        // 32-bit value.
        db.exec(QStringLiteral("UPDATE Responses SET Respondent = 2147483600"));
    }
    const qlonglong responses = query(QStringLiteral("SELECT COUNT(*) FROM Responses")).toLongLong();
    // 48 new respondents would need 2147483648, one too many, so the run fails before storing
    // anything: the survey and response counts stay as they were.
    CliRun r = cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("48")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("2147483647"))) << r.err.toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Surveys")).toInt(), 1);
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Responses")).toLongLong(), responses);
    // exactly up to the limit is fine
    r = cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("47")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // New respondents are numbered on from the largest one stored: 2147483600 + 47 reaches exactly
    // 2147483647.
    EXPECT_EQ(query(QStringLiteral("SELECT MAX(Respondent) FROM Responses")).toLongLong(), 2147483647LL);
    EXPECT_EQ(query(QStringLiteral("SELECT MIN(Respondent) FROM Responses")).toLongLong(), 2147483600LL);
}

TEST_F(CliTest, DemoFillsALivingDatabase)
{
    const CliRun r =
        cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("30"), QStringLiteral("--days"),
             QStringLiteral("3"), QStringLiteral("--lang"), QStringLiteral("EN-US")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")).toInt(), 30);
    // Three days give responses on three separate calendar dates, and the survey is named in the
    // language chosen.
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(DISTINCT date(SyncDate)) FROM Responses")).toInt(), 3);
    EXPECT_EQ(query(QStringLiteral("SELECT Name FROM Surveys")).toString(), QStringLiteral("Sample survey"));
}

} // namespace
