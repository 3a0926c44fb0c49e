/*
 * Runs quillon-cli as a separate process and checks what its export commands leave on disk. Each
 * test first builds a database in the test home with `demo` or `init`, or with
 * `FillReferenceSurvey`. It then runs `worksheet` or `report` and reads the written SAV, DTA,
 * text, PDF, PNG or SVG files back to compare them with the stored answers. The database is opened
 * directly through `openDb` only after the program that wrote it has exited. Exit code 0 means
 * success, 1 means the command failed at run time and 2 means a usage error.
 */
#include "../results/ReportFixture.h"
#include "../results/StatReader.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>

using namespace quillon;
using namespace quillon::test;

namespace {

// Exit code and the full standard output and error of one finished run, decoded as UTF-8.
struct CliRun
{
    int code = -1;
    QString out;
    QString err;
};

// The statistics files of the worksheet and the report's PDF and charts, written by quillon-cli as a
// user runs it.
class ExportsCliTest : public TestHome
{
protected:
    // Starts the program at the path given by the QUILLON_CLI string macro and waits up to two
    // minutes for it to end. A timeout is recorded as a test failure, but the code and output are
    // still returned.
    CliRun cli(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_CLI), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // The database file the program creates under the test home, which `init` and `demo` fill and
    // `openDb` reads.
    QString dbPath() const { return home() + QStringLiteral("/Documents/Quillon/Quillon.db"); }
    QString path(const QString& name) const { return home() + QLatin1Char('/') + name; }
    std::unique_ptr<Database> openDb()
    {
        // A separate connection named "check" through the project's SQLite provider string, so the
        // test can query what the program stored.
        auto db = std::make_unique<Database>(QStringLiteral("check"));
        db->setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath()));
        db->connect();
        return db;
    }
};

// The demo's survey (every form type) answered by many respondents: each file holds one case per
// respondent, and its values are the stored answers.
TEST_F(ExportsCliTest, TheWorksheetAsSavAndDtaHoldsTheStoredAnswers)
{
    const int respondents = 1500;
    // The demo fills one survey with 1500 respondents over 5 days, giving enough cases to exercise
    // every form type in both file formats.
    ASSERT_EQ(cli({"demo", "--respondents", QString::number(respondents), "--days", "5", "--lang", "EN-US"}).code, 0);
    const std::unique_ptr<Database> db = openDb();
    // the stored answers of a few questions, per respondent
    QMap<qint64, int> gender;      // the chosen choice's sequence
    QMap<qint64, QString> born;    // as typed
    QMap<qint64, QString> leaving; // as typed
    {
        // Sequence 1 is read as a choice (gender), and sequences 9 and 10 as typed text (birth
        // date and leaving time). The LEFT JOIN keeps the typed answers, whose Choice has no
        // match, so their C.Sequence is null.
        QSqlQuery q = db->query(
            QStringLiteral("SELECT R.Respondent, Q.Sequence, C.Sequence, R.Answer FROM Responses R JOIN Questions Q ON "
                           "Q.RecId = R.Question LEFT JOIN Choices C ON C.RecId = R.Choice WHERE Q.Sequence IN (1, 9, "
                           "10)"));
        while (q.next()) {
            const qint64 r = q.value(0).toLongLong();
            // A row of question 1 stores the choice's sequence, because that sequence is the
            // number the export writes as the Gender value.
            if (q.value(1).toInt() == 1)
                gender[r] = q.value(2).toInt();
            else if (q.value(1).toInt() == 9)
                born[r] = q.value(3).toString();
            else
                leaving[r] = q.value(3).toString();
        }
    }
    // Every respondent must have a gender answer, or the per-case comparison below would compare
    // against a missing value.
    ASSERT_EQ(gender.size(), respondents);

    // The same checks run first on the SPSS file and then on the Stata file; `stata` selects the
    // epoch and units.
    for (const bool stata : {false, true}) {
        const QString file = path(stata ? QStringLiteral("w.dta") : QStringLiteral("w.sav"));
        SCOPED_TRACE(file.toStdString());
        const CliRun r = cli({"worksheet", "--survey", "1", "--all", "--format", stata ? "dta" : "sav", "-o", file});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // On success the program prints the file and the number of respondents written.
        EXPECT_EQ(r.out, file + QStringLiteral(": %1 respondents\n").arg(respondents));
        const StatFile f = ReadStatFile(file, stata);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        ASSERT_EQ(f.rows.size(), respondents);
        EXPECT_EQ(f.names().mid(0, 4), (QStringList{"Respondent", "SyncDate", "Gender", "Transport_1"}));
        EXPECT_EQ(f.variable("Gender").label, QStringLiteral("What is your gender?"));
        // The value labels map each choice sequence to its text, so a Gender value of 2 reads as
        // "Male".
        EXPECT_EQ(f.valueLabels.value(f.variable("Gender").labelSet),
                  (QMap<int, QString>{{1, "Female"}, {2, "Male"}, {3, "Rather not say"}}));
        EXPECT_EQ(f.variable("Transport_5").label, QStringLiteral("On foot"));
        // SPSS counts dates from 14 October 1582 and Stata from 1 January 1960.
        const QDate epoch = stata ? QDate(1960, 1, 1) : QDate(1582, 10, 14);
        int checked = 0;
        for (int i = 0; i < f.rows.size(); ++i) {
            const qint64 who = qint64(f.value(i, "Respondent").toDouble());
            // Cases must come in respondent order, numbered from 1, so row i holds respondent i+1.
            ASSERT_EQ(who, i + 1) << "one case per respondent, in order";
            EXPECT_EQ(f.value(i, "Gender").toDouble(), gender.value(who)) << who;
            const QDate day = QDate::fromString(born.value(who), QStringLiteral("dd/MM/yyyy"));
            const double days = double(epoch.daysTo(day));
            // Stata stores a date in days and SPSS in seconds. For example, a typed "02/01/1960"
            // is 1 in the DTA and that day's day count times 86400 in the SAV.
            EXPECT_EQ(f.value(i, "Birth_date").toDouble(), stata ? days : days * 86400) << who;
            const QTime t = QTime::fromString(leaving.value(who), QStringLiteral("HH:mm"));
            const double secs = t.msecsSinceStartOfDay() / 1000.0;
            // SPSS stores a time of day in seconds and Stata in milliseconds. For example, "08:30"
            // is 30600 in the SAV and 30600000 in the DTA.
            EXPECT_EQ(f.value(i, "Time").toDouble(), stata ? secs * 1000 : secs) << who;
            ++checked;
        }
        EXPECT_EQ(checked, respondents);
    }

    // a period without answers writes nothing; an unknown format is a usage error
    const CliRun none = cli({"worksheet", "--survey", "1", "--from", "2020-01-01", "--to", "2020-01-02", "--format",
                             "sav", "-o", path("none.sav")});
    // An empty period is a run-time failure (code 1), and no output file may be created for it.
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("has no answers"))) << none.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("none.sav")));
    const CliRun wrong = cli({"worksheet", "--survey", "1", "--all", "--format", "spss", "-o", path("x.sav")});
    // An unknown format name is rejected before any work, with code 2 and the list of accepted
    // formats.
    EXPECT_EQ(wrong.code, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("csv, xlsx, sav or dta"))) << wrong.err.toStdString();
}

// Only a run that draws loads Qt Widgets and Qt Charts, from the module beside the program: every
// other command starts without them. A copy of the program without its module still reports as
// text, and says why it cannot draw instead of failing to start.
TEST_F(ExportsCliTest, OnlyARunThatDrawsLoadsTheChartsLibraries)
{
    // ldd lists the shared libraries the dynamic loader maps at start. Core must be there, and
    // none of the drawing libraries may be, so they can only arrive later with the drawing module.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(QUILLON_CLI)});
    ASSERT_TRUE(ldd.waitForFinished(60000));
    const QString linked = QString::fromUtf8(ldd.readAllStandardOutput());
    ASSERT_TRUE(linked.contains(QStringLiteral("libQt6Core"))) << linked.toStdString();
    for (const char* library : {"libQt6Widgets", "libQt6Charts", "libQt6Gui"})
        EXPECT_FALSE(linked.contains(QLatin1String(library))) << library;

    // `init` creates an empty database so the reference survey can be filled directly.
    ASSERT_EQ(cli({"init", "--lang", "EN-US"}).code, 0);
    qint64 survey = 0;
    {
        const std::unique_ptr<Database> db = openDb();
        // The connection is scoped so that it is closed before the copied program runs `report` on
        // the same file.
        survey = FillReferenceSurvey(*db, QStringLiteral("Line"));
    }
    const QString alone = path("alone");
    ASSERT_TRUE(QDir().mkpath(alone));
    // The copy sits in its own folder with no drawing module beside it, which is the situation the
    // rest of the test checks.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_CLI), alone + QStringLiteral("/quillon-cli")));
    const QStringList period = {"--survey", QString::number(survey), "--from", "2026-03-02", "--to", "2026-03-03"};
    // Runs the copied program, not QUILLON_CLI, with `report`, the fixed period and the given
    // arguments.
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(alone + QStringLiteral("/quillon-cli"), QStringList{"report"} + period + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return CliRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                      QString::fromUtf8(p.readAllStandardError())};
    };
    // A text report needs no charts, so it must succeed without the module.
    const CliRun text = run({"--lang", "EN-US", "--format", "txt", "-o", path("alone.txt")});
    EXPECT_EQ(text.code, 0) << text.err.toStdString();
    EXPECT_TRUE(readFile(path("alone.txt")).contains("Number of Respondents: 3"));
    // A PDF needs charts, so it must fail with code 1, name the module file it looked for, and
    // leave no partial PDF.
    const CliRun pdf = run({"--lang", "EN-US", "--format", "pdf", "-o", path("alone.pdf")});
    EXPECT_EQ(pdf.code, 1);
    EXPECT_TRUE(pdf.err.contains(QStringLiteral("the charts cannot be drawn"))) << pdf.err.toStdString();
    EXPECT_TRUE(pdf.err.contains(QStringLiteral("quillon-cli-drawing.so"))) << pdf.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("alone.pdf")));
}

TEST_F(ExportsCliTest, TheReportAsPdfAndItsChartsAsPngAndSvg)
{
    ASSERT_EQ(cli({"init", "--lang", "EN-US"}).code, 0);
    qint64 survey = 0;
    {
        const std::unique_ptr<Database> db = openDb();
        // The survey comment has a CRLF, so the report must carry two comment lines.
        survey = FillReferenceSurvey(*db, QStringLiteral("First line\r\nSecond line"));
    }
    const QStringList period = {"--survey", QString::number(survey), "--from", "2026-03-02", "--to", "2026-03-03"};
    const QString pdf = path("report.pdf");
    const QString charts = path("charts");
    CliRun r = cli(QStringList{"report"} + period + QStringList{"--lang", "EN-US", "--format", "pdf", "-o", pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // A report run prints only the output path.
    EXPECT_EQ(r.out, pdf + QLatin1Char('\n'));
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF-"));
    // pdftotext, from poppler-utils, extracts the PDF's text; `-layout` keeps lines together, and
    // `-` sends it to standard output.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    ASSERT_FALSE(pdftotext.isEmpty()) << "pdftotext must be installed (poppler-utils, scripts/install-deps.sh)";
    QProcess text;
    text.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains(QStringLiteral("Quillon PC for Web Sync"))) << words.left(300).toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral(" - Market"))) << words.left(300).toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("Number of Respondents: 3")));
    EXPECT_TRUE(words.contains(QStringLiteral("Quite good service")));

    // the text file stays as it always was when the charts are asked for beside it
    const QString txt = path("report.txt");
    // The text report is written once without charts so that its bytes can be compared with a
    // second run that also draws the charts.
    ASSERT_EQ(cli(QStringList{"report"} + period + QStringList{"--lang", "EN-US", "--format", "txt", "-o", txt}).code,
              0);
    const QByteArray before = readFile(txt);
    r = cli(QStringList{"report"} + period +
            QStringList{"--lang", "EN-US", "--format", "txt", "-o", txt, "--charts", charts});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Asking for charts adds a second output line with the folder and the chart count.
    EXPECT_EQ(r.out, txt + QStringLiteral("\n") + charts + QStringLiteral(": 3 charts\n"));
    EXPECT_EQ(readFile(txt), before);

    // one PNG and one SVG per choice question (sequences 1, 2 and 5), named by the sequence
    EXPECT_EQ(QDir(charts).entryList(QDir::Files, QDir::Name),
              (QStringList{"Q01.png", "Q01.svg", "Q02.png", "Q02.svg", "Q05.png", "Q05.svg"}));
    // Each PNG must begin with the standard PNG signature.
    for (const char* png : {"Q01.png", "Q02.png", "Q05.png"})
        EXPECT_TRUE(readFile(charts + QLatin1Char('/') + png).startsWith("\x89PNG\r\n")) << png;
    // Pairs a chart file with the texts its SVG must contain.
    struct Svg
    {
        const char* file;
        QStringList texts;
    };
    // The percentages are over the 3 respondents: 2 of 3 give 66.7%, 1 of 3 gives 33.3%. Question
    // 5, which nobody chose, shows 0.0% for each choice.
    const Svg svgs[] = {
        {"Q01.svg", {"1) Smoker", "Yes (66.7%)", "No (0.0%)", "A choice text of fifty characters fills its column"}},
        {"Q02.svg", {"2) Brands", "Alpha (66.7%)", "Beta (33.3%)", "Part (%)", "Choice"}},
        {"Q05.svg", {"5) Nobody", "One (0.0%)", "Two (0.0%)"}},
    };
    for (const Svg& s : svgs) {
        const QString svg = QString::fromUtf8(readFile(charts + QLatin1Char('/') + QLatin1String(s.file)));
        EXPECT_TRUE(svg.contains(QStringLiteral("<svg"))) << s.file;
        for (const QString& t : s.texts)
            EXPECT_TRUE(svg.contains(t)) << s.file << ": " << t.toStdString();
    }

    // in Portuguese the axes say so
    r = cli(QStringList{"report"} + period +
            QStringList{"--lang", "PT-BR", "--format", "csv", "-o", path("r.csv"), "--charts", charts});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral(": 3 gráficos\n"))) << r.out.toStdString();
    const QString pt = QString::fromUtf8(readFile(charts + QStringLiteral("/Q02.svg")));
    EXPECT_TRUE(pt.contains(QStringLiteral("Part. (%)")));
    EXPECT_TRUE(pt.contains(QStringLiteral("Opção")));

    // a charts folder that cannot be made fails with the folder named
    QFile blocker(path("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    r = cli(QStringList{"report"} + period +
            QStringList{"--lang", "EN-US", "--format", "txt", "-o", txt, "--charts", path("blocked/charts")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(path("blocked/charts"))) << r.err.toStdString();
    // `--charts` given last with no folder is a usage error (code 2).
    r = cli(QStringList{"report"} + period + QStringList{"--format", "pdf", "-o", txt, "--charts"});
    EXPECT_EQ(r.code, 2);
}

} // namespace
