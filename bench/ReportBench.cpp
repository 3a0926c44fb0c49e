// Figures for the frequency report on a generated results database: one plain full scan of the
// answers (the physical limit of any report) and the whole report, side by side with their ratio;
// for scale, the per-question statements the report replaced. With --mariadb the same on a
// throw-away MariaDB server on 127.0.0.1, and with --postgresql on a throw-away PostgreSQL server,
// each with its goal: the report at most 5 times that server's own plain scan.
//
// Run: build/bench/bench_report [--db=PATH] [--respondents=N] [--questions=N] [--no-slow]
//                               [--mariadb] [--mariadb-respondents=N]
//                               [--postgresql] [--postgresql-respondents=N] [--no-sqlite]
// --db reuses (or creates once) a generated file, since generating 5M answers takes a while.

#include "AppState.h"
#include "Folders.h"
#include "MariaDbServer.h"
#include "PostgreSqlServer.h"
#include "Report.h"
#include "ResultsData.h"
#include "RowReader.h"
#include "SurveySpan.h"
#include "UDataModule.h"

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

struct Options
{
    QString db;
    int respondents = 100000;
    int questions = 50;
    bool slow = true;
    bool mariadb = false;
    int mariadbRespondents = 2000; // the server takes its rows one statement at a time: slow to fill
    bool postgresql = false;
    int postgresqlRespondents = 20000;
    bool sqlite = true;
};

// Wall-clock and processor seconds, each the best of the runs. On a machine shared with other work
// the processor time is the steadier measure of what the operation itself costs.
struct Timing
{
    double wall = 1e300;
    double cpu = 1e300;
};

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Timing best(int runs, const std::function<void()>& fn)
{
    Timing t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = processSeconds();
        fn();
        t.cpu = std::min(t.cpu, processSeconds() - cpu0);
        t.wall = std::min(t.wall, timer.nsecsElapsed() / 1e9);
    }
    return t;
}

void line(const char* what, const Timing& t, const Timing& scan)
{
    std::printf("  %-38s %8.3f s wall %6.2f x scan   %8.3f s cpu %6.2f x scan\n", what, t.wall, t.wall / scan.wall,
                t.cpu, t.cpu / scan.cpu);
}

// The report's statements as first written: a distinct count, then per question a grouped
// statement and a complements statement.
void perQuestionStatements(const Database& db, qint64 survey, const Period& p)
{
    const SqlParams period{{"Min_Date", p.from}, {"Max_Date", p.to}};
    QSqlQuery count = db.query(
        QStringLiteral("SELECT DISTINCT R.Respondent FROM Responses R, Questions Q WHERE R.Question = Q.RecId AND "
                       "Q.Survey = :Survey AND (R.SyncDate BETWEEN :Min_Date AND :Max_Date)"),
        SqlParams{{"Survey", survey}} + period);
    qint64 respondents = 0;
    while (count.next())
        ++respondents;
    QSqlQuery qs = db.query(QStringLiteral("SELECT RecId FROM Questions WHERE Survey = :Survey ORDER BY Sequence"),
                            {{"Survey", survey}});
    qint64 sum = 0;
    while (qs.next()) {
        const SqlParams qp = SqlParams{{"Question", qs.value(0)}} + period;
        QSqlQuery rows = db.query(QStringLiteral("SELECT Choice, Answer, COUNT(RecId) AS Num_Recs FROM Responses WHERE "
                                                 "Question = :Question AND (SyncDate BETWEEN :Min_Date AND :Max_Date) "
                                                 "GROUP BY Choice, Answer"),
                                  qp);
        while (rows.next())
            sum += rows.value(2).toLongLong();
        QSqlQuery comps = db.query(
            QStringLiteral("SELECT Answer, COUNT(RecId) AS Num_Recs FROM Complements C WHERE Question = :Question AND "
                           "Respondent IN (SELECT R.Respondent FROM Responses R WHERE R.Question = C.Question AND ( "
                           "R.SyncDate BETWEEN :Min_Date AND :Max_Date )) GROUP BY Answer"),
            qp);
        while (comps.next())
            sum += comps.value(1).toLongLong();
    }
    if (sum < 0 || respondents < 0)
        std::puts("impossible");
}

// The whole report as a multiple of the plain scan, by the wall clock: on a server the work is
// the server's, which the processor time of this program does not see.
double measure(const char* engine, TData& d, qint64 survey, const Period& period, bool slow)
{
    const Database& db = d.Conn;
    const qint64 rows = db.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toLongLong();
    std::printf("%s: %lld answer rows in Responses\n", engine, static_cast<long long>(rows));
    const Timing scan = best(5, [&] {
        RowReader r(db, QStringLiteral("SELECT SUM(Choice), SUM(Respondent) FROM Responses"));
        r.next();
    });
    ReportFigures figures;
    const Timing report = best(5, [&] {
        figures = CollectReportFigures(db, survey, period);
        const ReportText text = BuildReportText(figures, QStringLiteral("Quillon"), QStringLiteral("EN-US"));
        if (text.blocks.size() != figures.questions.size())
            std::puts("blocks missing");
    });
    // the parts of the report: reading its answers bare, the figures without text, the complements
    const SqlParams params{{"Survey", survey}, {"Min_Date", period.from}, {"Max_Date", period.to}};
    // as the report reads them: along the table, the survey's questions given by value where the
    // engine reads that faster
    QString bareSql = db.dialect().text(Sql::ReportAnswers);
    SqlParams bareParams = params;
    if (!db.dialect().text(Sql::ReportAnswersOfRange).isEmpty()) {
        QList<qint64> ids;
        RowReader q(db, QStringLiteral("SELECT RecId FROM Questions WHERE Survey = :Survey"), {{"Survey", survey}});
        while (q.next())
            ids << q.toInt64(0);
        RowReader span(db, db.dialect().text(Sql::AnswerRowRange));
        span.next();
        bareParams << qMakePair(QStringLiteral("Lo"), QVariant(span.toInt64(0)))
                   << qMakePair(QStringLiteral("Hi"), QVariant(span.toInt64(1)));
        bareSql = SurveyAnswersStatement(db, Sql::ReportAnswersOfRange, ids, bareParams);
    }
    const Timing bare = best(3, [&] {
        RowReader r(db, bareSql, bareParams);
        qint64 n = 0;
        while (r.next())
            n += r.toInt64(0) > 0 && !r.textOrNull(2).isNull();
        if (n < 0)
            std::puts("impossible");
    });
    const Timing collect = best(3, [&] {
        if (CollectReportFigures(db, survey, period).respondents < 0)
            std::puts("impossible");
    });
    const Timing complements = best(3, [&] {
        RowReader r(db,
                    db.dialect().text(db.dialect().answersCountedInMemory() ? Sql::ReportComplementRows
                                                                            : Sql::ReportComplements),
                    params);
        while (r.next()) {
        }
    });
    const Timing csv = best(3, [&] {
        const ReportFigures f = CollectReportFigures(db, survey, period);
        if (ReportCsv(f, QStringLiteral("Quillon"), QStringLiteral("EN-US")).isEmpty())
            std::puts("empty csv");
    });
    std::printf("  %lld respondents in the period\n", static_cast<long long>(figures.respondents));
    line("plain full scan (SUM over Responses)", scan, scan);
    line("whole report", report, scan);
    line("  of which reading the answers bare", bare, scan);
    line("  of which the figures (no text)", collect, scan);
    line("  of which reading the complements", complements, scan);
    line("report CSV export", csv, scan);
    if (slow)
        line("per-question statements (for scale)", best(1, [&] { perQuestionStatements(db, survey, period); }), scan);
    return report.wall / scan.wall;
}

void openWithIni(TData& d, const QString& ini)
{
    SetUpFolders();
    QFile f(appState().IniFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(ini.toUtf8()) < 0)
        std::puts("cannot write the settings file");
    f.close();
    d.DataModuleCreate();
    d.ReadIniFile();
    appState().AppLanguage = QStringLiteral("EN-US");
    d.OpenDatabase();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("--db=")))
            o.db = QFileInfo(a.mid(5)).absoluteFilePath();
        else if (a.startsWith(QLatin1String("--respondents=")))
            o.respondents = a.mid(14).toInt();
        else if (a.startsWith(QLatin1String("--questions=")))
            o.questions = a.mid(12).toInt();
        else if (a == QLatin1String("--no-slow"))
            o.slow = false;
        else if (a == QLatin1String("--mariadb"))
            o.mariadb = true;
        else if (a.startsWith(QLatin1String("--mariadb-respondents=")))
            o.mariadbRespondents = a.mid(22).toInt();
        else if (a == QLatin1String("--postgresql"))
            o.postgresql = true;
        else if (a.startsWith(QLatin1String("--postgresql-respondents=")))
            o.postgresqlRespondents = a.mid(25).toInt();
        else if (a == QLatin1String("--no-sqlite"))
            o.sqlite = false;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DOCUMENTS_DIR");
    try {
        ResultsDataShape shape;
        shape.respondents = o.respondents;
        shape.questions = o.questions;
        const Period period = Period::wholeDays(shape.lastDay.addDays(-(shape.days - 1)), shape.lastDay);
        if (o.sqlite) {
            TData d;
            const QString file = o.db.isEmpty() ? home.path() + QStringLiteral("/results.db") : o.db;
            openWithIni(d, QStringLiteral("[MainData]\nDriver=ACCESS\nDatabase=%1\n").arg(file));
            const qint64 survey = FindOrGenerateResultsData(d.Conn, shape);
            measure("SQLite", d, survey, period, o.slow);
        }
        if (o.mariadb) {
            test::MariaDbServer server;
            server.setBufferPoolMb(512);
            QString why;
            if (!server.start(&why)) {
                std::printf("MariaDB: not measured (%s)\n", qPrintable(why));
                return 0;
            }
            TData d;
            openWithIni(d, server.createDatabase(QStringLiteral("quillon_bench")));
            shape.respondents = o.mariadbRespondents;
            const qint64 survey = FindOrGenerateResultsData(d.Conn, shape);
            const double ratio = measure("MariaDB", d, survey, period, o.slow);
            std::printf("  goal: whole report <= 5 x scan: %s (%.2f x)\n", ratio <= 5 ? "met" : "MISSED", ratio);
        }
        if (o.postgresql) {
            test::PostgreSqlServer server;
            server.setSharedBuffersMb(512);
            QString why;
            if (!server.start(&why)) {
                std::printf("PostgreSQL: not measured (%s)\n", qPrintable(why));
                return 0;
            }
            TData d;
            openWithIni(d, server.createDatabase(QStringLiteral("quillon_bench")));
            shape.respondents = o.postgresqlRespondents;
            const qint64 survey = FindOrGenerateResultsData(d.Conn, shape);
            // fresh statistics, as the server's autovacuum would have made them by the time a user asks
            d.Conn.exec(QStringLiteral("VACUUM ANALYZE"));
            const double ratio = measure("PostgreSQL", d, survey, period, o.slow);
            std::printf("  goal: whole report <= 5 x scan: %s (%.2f x)\n", ratio <= 5 ? "met" : "MISSED", ratio);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_report: %s\n", e.what());
        return 1;
    }
    return 0;
}
