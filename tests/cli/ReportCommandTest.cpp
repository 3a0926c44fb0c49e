/*
 * Runs quillon-cli `report` as a child process against a database that `SetUp` prepares. `SetUp`
 * calls `init`, fills the reference survey with a two-line comment, and adds a survey with no
 * questions. Each test passes arguments through `report` or `run` and checks the exit code, the
 * standard output and error, and the written file. Written files are compared byte for byte with
 * stored references after substituting the program's caption and the comment lines. Failures must
 * exit with code 1 and usage errors with code 2, and neither may leave an output file behind.
 */
#include "../results/ReportFixture.h"

#include <QProcess>
#include <QStandardPaths>

using namespace quillon;
using namespace quillon::test;

namespace {

// Exit code and the UTF-8 standard output and error of one finished run.
struct ReportRun
{
    int code = -1;
    QString out;
    QString err;
};

// quillon-cli report as a user runs it, on a database file filled with the reference survey.
class ReportCommandTest : public TestHome
{
protected:
    // The order matters: `init` must create the database before it can be filled. The connection's
    // name "fill" keeps it apart from other connections.
    void SetUp() override
    {
        TestHome::SetUp();
        ASSERT_EQ(run({QStringLiteral("init"), QStringLiteral("--lang"), QStringLiteral("EN-US")}).code, 0);
        Database db(QStringLiteral("fill"));
        db.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath()));
        db.connect();
        survey = FillReferenceSurvey(db, QStringLiteral("First line\r\nSecond line"));
        FixtureWriter w{db};
        // A second survey of the same kind as the reference survey, used for the "has no
        // questions" failure.
        bare = w.survey(QStringLiteral("Bare"), kNoText);
    }
    // Waits up to one minute. A timeout fails the test but still returns what was read.
    ReportRun run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_CLI), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    ReportRun report(const QStringList& more)
    {
        // Prefixes every call with `report --survey <reference survey>`.
        return run(QStringList{QStringLiteral("report"), QStringLiteral("--survey"), QString::number(survey)} + more);
    }
    QString dbPath() const { return home() + QStringLiteral("/Documents/Quillon/Quillon.db"); }
    QString outPath(const QString& name) const { return home() + QLatin1Char('/') + name; }

    qint64 survey = 0;
    qint64 bare = 0;
};

// One output format, its language and the reference file it must match.
struct FormatCase
{
    const char* format;
    const char* language;
    const char* reference;
};

TEST_F(ReportCommandTest, WritesTheReportInEachFormatAsTheReferences)
{
    // the text comes first: its title line gives the program's own caption, which the stored
    // references carry as "Quillon Test"
    const FormatCase cases[] = {
        {"txt", "EN-US", "report-EN-US.txt"},
        {"csv", "EN-US", "report-EN-US.csv"},
        {"rtf", "EN-US", "report-EN-US.rtf"},
        {"rtf", "PT-BR", "report-PT-BR.rtf"},
    };
    // The caption is taken from the first text report and reused for every reference.
    QByteArray caption;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.reference);
        const QString out = outPath(QStringLiteral("report.") + QLatin1String(c.format));
        const ReportRun r = report(
            {"--from", "2026-03-02", "--to", "2026-03-03", "--lang", c.language, "--format", c.format, "-o", out});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, out + QLatin1Char('\n'));
        EXPECT_TRUE(r.err.isEmpty()) << "no progress where stderr is no terminal: " << r.err.toStdString();
        const QByteArray written = readFile(out);
        if (caption.isEmpty()) {
            // The caption is everything before the first " - Market" line ending. For example, a
            // title line "X - Market" gives "X".
            caption = written.left(written.indexOf(" - Market\r\n"));
            ASSERT_TRUE(caption.startsWith("Quillon PC for Web Sync")) << written.left(80).toStdString();
        }
        QByteArray expected = readFile(referencePath(QString::fromLatin1(c.reference)));
        expected.replace("Quillon Test", caption);
        // Only the PT-BR RTF reference lacks the comment, so the two comment lines are inserted
        // before the line that follows the comment.
        if (QLatin1String(c.language) == QLatin1String("PT-BR")) // written for the survey without comments
            expected.replace("\\par\r\nN\\u250\\'famero",
                             "\\par\r\nFirst line\\par\r\nSecond line\\par\r\n\\par\r\nN\\u250\\'famero");
        EXPECT_EQ(written.toStdString(), expected.toStdString());
    }
    // without --lang the settings' language holds: Portuguese by default
    const QString out = outPath(QStringLiteral("pt.csv"));
    ASSERT_EQ(report({"--from", "2026-03-02", "--to", "2026-03-03", "--format", "csv", "-o", out}).code, 0);
    // Without `--lang`, the period line comes out in Portuguese.
    EXPECT_TRUE(readFile(out).contains("\"No per\xc3\xadodo entre\";2026/03/02;03/03/2026\r\n"));
    // with the Portuguese decimal comma, which the ";" between fields leaves free
    EXPECT_TRUE(readFile(out).contains("\"Yes\";2;0,666666666666667\r\n")) << readFile(out).toStdString();
    const QString text = outPath(QStringLiteral("pt.txt"));
    ASSERT_EQ(report({"--from", "2026-03-02", "--to", "2026-03-03", "--format", "txt", "-o", text}).code, 0);
    EXPECT_EQ(readFile(text),
              readFile(referencePath(QStringLiteral("report-PT-BR.txt")))
                  .replace("Quillon Test", caption)
                  .replace("\r\n\r\nN\xc3\xbamero", "\r\n\r\nFirst line\r\nSecond line\r\n\r\nN\xc3\xbamero"));
}

TEST_F(ReportCommandTest, AllCoversTheWholeDaysOfTheFirstAndLastImport)
{
    const QString out = outPath(QStringLiteral("all.txt"));
    // `--all` reaches from the first import to the last one.
    const ReportRun r = report({"--all", "--lang", "EN-US", "--format", "txt", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = QString::fromUtf8(readFile(out)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.value(1), QStringLiteral("For the period between 3/1/2026 and 3/4/2026"));
    // The wider period takes in a fourth respondent, compared with 3 between 2 and 3 March.
    EXPECT_TRUE(lines.contains(QStringLiteral("Number of Respondents: 4")));
    // the complement of the answer that is inside the period now
    EXPECT_TRUE(lines.contains(QStringLiteral("Delta - 1 - 25.0%")));
}

TEST_F(ReportCommandTest, FailuresExitNonZeroAndLeaveNoFileBehind)
{
    // An existing file must survive each failed run unchanged.
    const QString kept = outPath(QStringLiteral("kept.txt"));
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier report");
    }
    struct Case
    {
        QStringList args;
        const char* says;
    };
    const QString noFolder = outPath(QStringLiteral("missing/folder/r.txt"));
    // The cases are an empty period, a survey without questions, an unknown survey Id, an output
    // path in folders that do not exist, and the database file itself as output.
    const QList<Case> cases = {
        {{"--survey", QString::number(survey), "--from", "2025-01-01", "--to", "2025-01-31", "--lang", "EN-US",
          "--format", "txt", "-o", kept},
         "No responses found for the period!"},
        {{"--survey", QString::number(bare), "--all", "--format", "csv", "-o", kept}, "has no questions"},
        {{"--survey", "9999", "--all", "--format", "csv", "-o", kept}, "there is no survey with RecId 9999"},
        {{"--survey", QString::number(survey), "--all", "--lang", "EN-US", "--format", "rtf", "-o", noFolder},
         "Error writing to file"},
        {{"--survey", QString::number(survey), "--all", "--lang", "EN-US", "--format", "txt", "-o", dbPath()},
         "database in use"},
    };
    // The database file's size is taken before the runs to show that none of them wrote over it.
    const QByteArray dbBefore = readFile(dbPath());
    for (const Case& c : cases) {
        const ReportRun r = run(QStringList{QStringLiteral("report")} + c.args);
        EXPECT_EQ(r.code, 1) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    EXPECT_EQ(readFile(kept), QByteArray("earlier report"));
    EXPECT_FALSE(QFileInfo::exists(noFolder));
    EXPECT_TRUE(readFile(noFolder).startsWith("<cannot read"));
    EXPECT_EQ(readFile(dbPath()).size(), dbBefore.size());
    // The pattern also matches names with a suffix after ".txt", so only kept.txt may remain.
    EXPECT_EQ(QDir(home()).entryList({QStringLiteral("*.txt*")}, QDir::Files), QStringList{QStringLiteral("kept.txt")})
        << "no temporary file is left";
}

TEST_F(ReportCommandTest, UsageErrorsExitTwo)
{
    const QString s = QString::number(survey);
    // The cases in order: no period, `--all` together with dates, `--from` without `--to`, a date
    // not in yyyy-MM-dd, `--from` after `--to`, an unknown format, no `-o`, a survey Id that is
    // not a number, an extra argument, and `--format` with no value.
    const QList<QStringList> cases = {
        {"--survey", s, "--format", "txt", "-o", "x.txt"},
        {"--survey", s, "--all", "--from", "2026-03-02", "--to", "2026-03-03", "--format", "txt", "-o", "x.txt"},
        {"--survey", s, "--from", "2026-03-02", "--format", "txt", "-o", "x.txt"},
        {"--survey", s, "--from", "02/03/2026", "--to", "2026-03-03", "--format", "txt", "-o", "x.txt"},
        {"--survey", s, "--from", "2026-03-04", "--to", "2026-03-03", "--format", "txt", "-o", "x.txt"},
        {"--survey", s, "--all", "--format", "odt", "-o", "x.txt"},
        {"--survey", s, "--all", "--format", "txt"},
        {"--survey", "abc", "--all", "--format", "txt", "-o", "x.txt"},
        {"--survey", s, "--all", "--format", "txt", "-o", "x.txt", "--spare"},
        {"--survey", s, "--all", "--format"},
    };
    for (const QStringList& c : cases) {
        const ReportRun r = run(QStringList{QStringLiteral("report")} + c);
        EXPECT_EQ(r.code, 2) << c.join(' ').toStdString() << ": " << r.err.toStdString();
        // A reversed period gets its own "is after" message instead of the usage text.
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage: quillon-cli report")) ||
                    r.err.contains(QStringLiteral("is after")))
            << r.err.toStdString();
    }
    // The relative "x.txt" would land in the test's working folder, so it must not exist.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("x.txt")));
}

} // namespace

namespace {

TEST_F(ReportCommandTest, ProgressShowsOnlyWhereStderrIsATerminal)
{
    // script(1) gives the program a terminal of its own, as a person's shell does
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    ASSERT_FALSE(script.isEmpty()) << "script(1) from util-linux is needed";
    const QString out = outPath(QStringLiteral("tty.txt"));
    // The command is passed to `script` as a single string.
    const QString command = QStringLiteral("%1 report --survey %2 --all --format txt -o %3")
                                .arg(QStringLiteral(QUILLON_CLI), QString::number(survey), out);
    QProcess p;
    // `-q` suppresses script's own messages, `-e` returns the child's exit code, `-c` runs the
    // command, and the typescript goes to /dev/null.
    p.start(script, {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString screen = QString::fromUtf8(p.readAllStandardOutput());
    // With stderr on a terminal, progress lines appear, whereas earlier runs through pipes showed
    // an empty stderr.
    EXPECT_TRUE(screen.contains(QStringLiteral("reading answers: "))) << screen.toStdString();
    EXPECT_TRUE(readFile(out).startsWith("Quillon PC for Web Sync"));
}

} // namespace
