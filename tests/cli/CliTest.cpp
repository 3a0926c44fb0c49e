#include "Database.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace quillon;
using namespace quillon::test;

namespace {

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
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QString dbPath() const { return home() + QStringLiteral("/Documents/Quillon/Quillon.db"); }
    QString iniPath() const { return home() + QStringLiteral("/.config/Norvane/Quillon/Quillon.ini"); }
    QVariant query(const QString& sql)
    {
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
    for (const char* line : {"Surveys: 0", "Questions: 0", "Types: 10", "Choices: 0", "Conditionals: 0", "Operators: 0",
                             "Responses: 0", "Complements: 0"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(line) + QLatin1Char('\n'))) << line;
    EXPECT_TRUE(QFileInfo::exists(dbPath()));
    EXPECT_FALSE(QFileInfo::exists(iniPath())) << "init never writes the settings";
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
    const QByteArray junk = QByteArray(5000, 'z');
    f.write(junk);
    f.close();
    const CliRun r = cli({QStringLiteral("init")});
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(dbPath())) << r.err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

struct BadArgs
{
    QStringList args;
    const char* says;
};

TEST_F(CliTest, BadArgumentsAreRefusedWithAMessage)
{
    const QList<BadArgs> cases = {
        {{"init", "--lang", "fr"}, "unknown language 'fr'"},
        {{"init", "--lang"}, "--lang needs"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"demo", "--respondents", "many"}, "--respondents needs a whole number"},
        {{"init", "extra"}, "unexpected argument 'extra'"},
        {{}, "usage:"},
    };
    for (const BadArgs& c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_NE(r.code, 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
    }
}

TEST_F(CliTest, DemoFillsALivingDatabase)
{
    const CliRun r =
        cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("30"), QStringLiteral("--days"),
             QStringLiteral("3"), QStringLiteral("--lang"), QStringLiteral("EN-US")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")).toInt(), 30);
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(DISTINCT date(SyncDate)) FROM Responses")).toInt(), 3);
    EXPECT_EQ(query(QStringLiteral("SELECT Name FROM Surveys")).toString(), QStringLiteral("Sample survey"));
}

} // namespace
