// Figures for the worksheet: the build of the table, its peak memory, the CSV export, the SPSS and
// Stata data files and a move of the current survey, each beside one plain scan of every answer on
// the same database, in one run.
// Run: build/bench/bench_worksheet [--db=PATH] [--respondents=N] [--questions=Q] [--no-mariadb]
//      [--mariadb-respondents=N] [--postgresql] [--postgresql-respondents=N]
// The MariaDB figures, and with --postgresql the same on a throw-away PostgreSQL server, carry the
// servers' goal: the build at most 10 times that server's own plain scan of the answers.
// Without --db a database of N x Q (default 100000 x 50, some 5M answers) is generated in a
// temporary folder; with --db=PATH the file is generated there once and reused by later runs.

#include "AppState.h"
#include "Database.h"
#include "Folders.h"
#include "MariaDbServer.h"
#include "PostgreSqlServer.h"
#include "ResultsData.h"
#include "RowReader.h"
#include "SnapshotReaders.h"
#include "UDataModule.h"
#include "Worksheet.h"
#include "WorksheetCsv.h"
#include "WorksheetStat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

using namespace quillon;

namespace {

// Resident memory (kB) now and at its peak since the last reset.
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Processor time of every thread of the program: the build reads on a second core.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double seconds(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e9;
}

// The best of two runs: the first one also warms the caches.
double best(const std::function<void()>& fn)
{
    return std::min(seconds(fn), seconds(fn));
}

struct Figures
{
    QString engine;
    qint64 answers = 0;
    int respondents = 0;
    double scan = 0;
    double build = 0;
    double buildCpu = 0;
    double bareRead = -1; // the answers read as the build's reading thread reads them, doing nothing else
    long buildPeakKb = 0;
    long smallBuildPeakKb = 0;
    double csv = 0;
    double direct = 0; // the CSV laid out straight from the answers, as quillon-cli writes it
    double xlsx = 0;
    double pass = 0; // the answers grouped by respondent as the data files read them, nothing written
    double sav = 0;
    double dta = 0;
    long savPeakKb = 0;
    long smallSavPeakKb = 0;
    double move = 0;
};

void print(const Figures& f)
{
    std::printf("\n%s: %d respondents, %lld answer rows\n", qPrintable(f.engine), f.respondents,
                static_cast<long long>(f.answers));
    std::printf("  %-42s %10.3f s   1.00 x scan\n", "plain scan SUM(Choice), SUM(Respondent)", f.scan);
    // the local file's goals; a server's build has a goal of its own, its other figures none
    const bool local = f.engine.startsWith(QLatin1String("SQLite"));
    std::printf("  %-42s %10.3f s  %5.2f x scan   %s\n", "worksheet build (database table)", f.build, f.build / f.scan,
                local ? "(goal <= 5)" : (f.build <= 10 * f.scan ? "(goal <= 10: met)" : "(goal <= 10: MISSED)"));
    std::printf("  %-42s %10.3f s  %5.2f x scan\n", "  processor time of the build, both threads", f.buildCpu,
                f.buildCpu / f.scan);
    if (f.bareRead >= 0)
        std::printf("  %-42s %10.3f s  %5.2f x scan\n", "  its answers read bare, one thread", f.bareRead,
                    f.bareRead / f.scan);
    std::printf("  %-42s %10.3f s  %5.2f x scan   %s\n", "worksheet CSV export", f.csv, f.csv / f.scan,
                local ? "(goal <= 4)" : "");
    std::printf("  %-42s %10.3f s  %5.2f x scan\n", "worksheet CSV straight from the answers", f.direct,
                f.direct / f.scan);
    std::printf("  %-42s %10.3f s  %5.2f x scan   (compressed by zlib)\n", "spreadsheet (.xlsx) file", f.xlsx,
                f.xlsx / f.scan);
    // read from the answers, as the xlsx file is; the CSV is written from the table the build left
    std::printf("  %-42s %10.3f s  %5.2f x scan  %5.2f x CSV\n", "answers by respondent, nothing written", f.pass,
                f.pass / f.scan, f.pass / f.csv);
    std::printf("  %-42s %10.3f s  %5.2f x scan  %5.2f x CSV   %s\n", "SPSS (.sav) file", f.sav, f.sav / f.scan,
                f.sav / f.csv, local ? "(goal <= 2 x CSV)" : "");
    std::printf("  %-42s %10.3f s  %5.2f x scan  %5.2f x CSV   %s\n", "Stata (.dta) file", f.dta, f.dta / f.scan,
                f.dta / f.csv, local ? "(goal <= 2 x CSV)" : "");
    std::printf("  %-42s %7ld kB for all days, %ld kB for one day's respondents\n", ".sav file peak memory (growth)",
                f.savPeakKb, f.smallSavPeakKb);
    std::printf("  %-42s %10.6f s  %5.4f x scan  %s\n", "moving the current survey", f.move, f.move / f.scan,
                local ? "(goal <= 0.05)" : "");
    std::printf("  %-42s %7ld kB for all days, %ld kB for one day's respondents\n",
                "worksheet build peak memory (growth)", f.buildPeakKb, f.smallBuildPeakKb);
}

Figures measure(TData& d, const QString& engine, const QString& csvPath, const QString& xlsxPath)
{
    Database& db = d.Conn;
    Figures f;
    f.engine = engine;
    // the generated survey with the most answers (bench_commands adds a small one to the same file),
    // counted along the question index
    const qlonglong survey =
        db.scalar(QStringLiteral("SELECT Q.Survey FROM Questions Q, Responses R, Surveys S WHERE R.Question = Q.RecId "
                                 "AND S.RecId = Q.Survey AND S.Name LIKE 'Generated%' GROUP BY Q.Survey ORDER BY "
                                 "COUNT(*) DESC"))
            .toLongLong();
    if (d.TSurveys.recordCount() < 2) {
        // a second survey to move to
        db.exec(QStringLiteral("INSERT INTO Surveys (Name) VALUES ('Another survey')"));
        d.TSurveys.refresh();
    }
    const AnswerSpan span = ReadAnswerSpan(db, survey);
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(db, survey);
    WorksheetRequest all;
    all.survey = survey;
    all.period = Period::wholeDays(span.first.date(), span.last.date());
    // the span only says whether there are any: the figure line wants their number
    f.answers = db.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses R, Questions Q WHERE R.Question = Q.RecId "
                                         "AND Q.Survey = :s"),
                          {{"s", survey}})
                    .toLongLong();

    f.scan = best([&db] { db.scalar(QStringLiteral("SELECT SUM(Choice), SUM(Respondent) FROM Responses")); });

    const QString storedOrder = db.dialect().text(Sql::WorksheetAnswersStored);
    if (!storedOrder.isEmpty()) {
        f.bareRead = best([&] {
            const SnapshotReaders readers(db, 1);
            if (readers.count() < 1)
                return;
            RowReader r(db, readers, 0, storedOrder,
                        {{QStringLiteral("Min_Date"), all.period.from}, {QStringLiteral("Max_Date"), all.period.to}});
            qint64 sum = 0;
            while (r.next())
                sum += r.toInt64(0) + r.utf8(1).size() + r.toInt64(2) + r.toInt64(3) + r.utf8(4).size();
            if (sum == 42)
                std::puts("");
        });
    }

    WorksheetOutcome outcome;
    WorksheetRequest oneDay = all;
    oneDay.period = Period::wholeDays(span.last.date(), span.last.date());
    long base = statusKb("VmRSS:");
    resetPeak();
    BuildWorksheetTable(db, oneDay, qs);
    f.smallBuildPeakKb = statusKb("VmHWM:") - base;

    base = statusKb("VmRSS:");
    resetPeak();
    f.build = seconds([&] { outcome = BuildWorksheetTable(db, all, qs); });
    f.buildPeakKb = statusKb("VmHWM:") - base;
    const double cpu0 = processSeconds();
    const double again = seconds([&] { outcome = BuildWorksheetTable(db, all, qs); });
    f.buildCpu = processSeconds() - cpu0;
    f.build = std::min(f.build, again);
    f.respondents = int(outcome.respondents);

    d.TWorksheet.close();
    d.TWorksheet.setDisplayLabels(WorksheetDisplayLabels(qs));
    d.TWorksheet.open();
    f.csv = best([&] { ExportWorksheetCsv(db, d.TWorksheet.columns(), false, csvPath); });
    f.direct = best([&] { WriteWorksheetCsv(db, all, qs, csvPath); });
    f.xlsx = seconds([&] { WriteWorksheetXlsx(db, all, qs, xlsxPath); });
    const QString savPath = QFileInfo(csvPath).absolutePath() + QStringLiteral("/worksheet.sav");
    const QString dtaPath = QFileInfo(csvPath).absolutePath() + QStringLiteral("/worksheet.dta");
    f.pass = best(
        [&] { ForEachWorksheetRespondent(db, all, {}, [](const WorksheetRespondent& r) { return r.count >= 0; }); });
    base = statusKb("VmRSS:");
    resetPeak();
    WriteWorksheetStat(db, oneDay, qs, StatFormat::Spss, savPath);
    f.smallSavPeakKb = statusKb("VmHWM:") - base;
    base = statusKb("VmRSS:");
    resetPeak();
    f.sav = seconds([&] { WriteWorksheetStat(db, all, qs, StatFormat::Spss, savPath); });
    f.savPeakKb = statusKb("VmHWM:") - base;
    f.sav = std::min(f.sav, seconds([&] { WriteWorksheetStat(db, all, qs, StatFormat::Spss, savPath); }));
    f.dta = best([&] { WriteWorksheetStat(db, all, qs, StatFormat::Stata, dtaPath); });

    // a move as the window makes it: the next survey, then whether its Responses tab shows
    const int moves = 200;
    f.move = seconds([&d] {
                 for (int i = 0; i < moves; ++i) {
                     if (i % 2 == 0)
                         d.TSurveys.first();
                     else
                         d.TSurveys.last();
                     d.SurveyHasCollections();
                 }
             }) /
             moves;
    return f;
}

void openOn(TData& d, const QString& ini)
{
    QFile f(appState().IniFileName);
    f.open(QIODevice::WriteOnly);
    f.write(ini.toUtf8());
    f.close();
    d.DataModuleCreate();
    d.ReadIniFile();
    d.OpenDatabase();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ResultsDataShape shape;
    QString dbPath;
    bool mariadb = true;
    int mariadbRespondents = 10000;
    bool postgresql = false;
    int postgresqlRespondents = 20000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a.startsWith("--db="))
            dbPath = QFileInfo(QString::fromLocal8Bit(a.mid(5))).absoluteFilePath();
        else if (a.startsWith("--respondents="))
            shape.respondents = std::max(1, a.mid(14).toInt());
        else if (a.startsWith("--questions="))
            shape.questions = std::clamp(a.mid(12).toInt(), 1, 253);
        else if (a == "--no-mariadb")
            mariadb = false;
        else if (a.startsWith("--mariadb-respondents="))
            mariadbRespondents = std::max(1, a.mid(22).toInt());
        else if (a == "--postgresql")
            postgresql = true;
        else if (a.startsWith("--postgresql-respondents="))
            postgresqlRespondents = std::max(1, a.mid(25).toInt());
        else {
            std::fprintf(stderr, "usage: bench_worksheet [--db=PATH] [--respondents=N] [--questions=Q] "
                                 "[--no-mariadb] [--mariadb-respondents=N] [--postgresql] "
                                 "[--postgresql-respondents=N]\n");
            return 2;
        }
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    SetUpFolders();
    if (dbPath.isEmpty())
        dbPath = home.path() + QStringLiteral("/results.db");
    const QString csvPath = home.path() + QStringLiteral("/worksheet.csv");
    const QString xlsxPath = home.path() + QStringLiteral("/worksheet.xlsx");
    {
        const bool fresh = !QFileInfo::exists(dbPath);
        TData d;
        openOn(d, QStringLiteral("[MainData]\nDriver=ACCESS\nDatabase=%1\n").arg(dbPath));
        if (fresh) {
            std::printf("generating %d x %d into %s ...\n", shape.respondents, shape.questions, qPrintable(dbPath));
            std::fflush(stdout);
            GenerateResultsData(d.Conn, shape);
            d.CloseDatabase();
            d.OpenDatabase();
        }
        print(measure(d, QStringLiteral("SQLite (local file)"), csvPath, xlsxPath));
        std::fflush(stdout);
    }
    if (mariadb) {
        quillon::test::MariaDbServer server;
        server.setBufferPoolMb(512);
        QString why;
        if (!server.start(&why)) {
            std::printf("\nMariaDB: no figures (%s)\n", qPrintable(why));
            return 0;
        }
        TData d;
        openOn(d, server.createDatabase(QStringLiteral("quillon_bench")));
        ResultsDataShape small = shape;
        small.respondents = mariadbRespondents;
        std::printf("\ngenerating %d x %d on MariaDB ...\n", small.respondents, small.questions);
        std::fflush(stdout);
        GenerateResultsData(d.Conn, small);
        d.CloseDatabase();
        d.OpenDatabase();
        print(measure(d, QStringLiteral("MariaDB"), csvPath, xlsxPath));
        std::fflush(stdout);
    }
    if (postgresql) {
        quillon::test::PostgreSqlServer server;
        server.setSharedBuffersMb(512);
        QString why;
        if (!server.start(&why)) {
            std::printf("\nPostgreSQL: no figures (%s)\n", qPrintable(why));
            return 0;
        }
        TData d;
        openOn(d, server.createDatabase(QStringLiteral("quillon_bench")));
        ResultsDataShape small = shape;
        small.respondents = postgresqlRespondents;
        std::printf("\ngenerating %d x %d on PostgreSQL ...\n", small.respondents, small.questions);
        std::fflush(stdout);
        GenerateResultsData(d.Conn, small);
        // fresh statistics, as the server's own autovacuum would have made them by the time a user asks
        d.Conn.exec(QStringLiteral("VACUUM ANALYZE"));
        d.CloseDatabase();
        d.OpenDatabase();
        print(measure(d, QStringLiteral("PostgreSQL"), csvPath, xlsxPath));
    }
    return 0;
}
