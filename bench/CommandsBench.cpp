// What a user meets: each whole quillon-cli command, program start and database open included, and
// the window's start, on a generated results database (default 100k respondents x 50 questions,
// some 5M answers), beside one plain scan of the answers by the sqlite3 shell in the same run.
// Also a small survey (1 % of the answers) in the same file, the SPSS and Stata files against the
// worksheet CSV command, and the import benchmark's figures.
// Run: build/bench/bench_commands [--db=PATH] [--respondents=N] [--runs=N] [--no-window] [--no-import]

#include "AppState.h"
#include "BenchProcess.h"
#include "Folders.h"
#include "ResultsData.h"
#include "UDataModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace quillon;

namespace {

using Run = bench::ProcessRun;

// Every timing in this file goes through this call, so each figure covers the same span: process
// start to exit, with standard output and error read after the child has finished.
Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    return bench::RunProcess(program, args, env);
}

// The fastest of `runs`, as the machine is shared.
Run best(int runs, const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    // With runs of 0 the default ProcessRun comes back unchanged, exit code -1, which callers
    // treat as a failure; main always passes at least 2.
    Run fastest;
    for (int i = 0; i < runs; ++i) {
        Run r = run(program, args, env);
        // A failing run is returned at once, so its exit code and error text reach the caller
        // instead of an earlier successful run.
        if (r.code != 0)
            return r;
        // i == 0 seeds the minimum; for times of 1.4, 1.2 and 1.3 s the 1.2 s run is kept,
        // together with its output.
        if (i == 0 || r.seconds < fastest.seconds)
            fastest = r;
    }
    return fastest;
}

} // namespace

// Options are parsed first, then the settings file is written and both surveys are found or
// generated in this process; only after that are the scan, the commands, the window and the import
// benchmark timed as child processes.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString dbPath;
    int respondents = 100000;
    // --runs is raised to at least 1 by std::max, while --respondents is not clamped: toInt gives
    // 0 for text that is not a number.
    int runs = 2;
    bool window = true;
    bool import = true;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("--db=")))
            dbPath = QFileInfo(a.mid(5)).absoluteFilePath();
        else if (a.startsWith(QLatin1String("--respondents=")))
            respondents = a.mid(14).toInt();
        else if (a.startsWith(QLatin1String("--runs=")))
            runs = std::max(1, a.mid(7).toInt());
        else if (a == QLatin1String("--no-window"))
            window = false;
        else if (a == QLatin1String("--no-import"))
            import = false;
        else {
            // Exit code 2 marks a usage error; setup failures below return 1.
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // The temporary directory is removed when home goes out of scope at the end of main; the same
    // path is given to every child as HOME, so they all read the settings written here.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DOCUMENTS_DIR");
    // Without --db the database sits in the temporary home, so it is generated on every run and
    // deleted at exit.
    if (dbPath.isEmpty())
        dbPath = home.path() + QStringLiteral("/results.db");
    const QString settings =
        QStringLiteral("[Options]\nLanguage=EN-US\n[MainData]\nDriver=ACCESS\nDatabase=%1\n").arg(dbPath);
    // The block scope destroys TData after CloseDatabase, before any child process opens the same
    // file.
    qint64 survey = 0, small = 0;
    {
        SetUpFolders();
        // IniFileName is read only after SetUpFolders has run; the file names dbPath as the
        // database that ReadIniFile and OpenDatabase then use.
        QFile ini(appState().IniFileName);
        if (!ini.open(QIODevice::WriteOnly) || ini.write(settings.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(appState().IniFileName));
            return 1;
        }
        ini.close();
        TData d;
        d.DataModuleCreate();
        d.ReadIniFile();
        d.OpenDatabase();
        ResultsDataShape shape;
        shape.respondents = respondents;
        // The returned survey id is what the commands below pass as --survey.
        survey = FindOrGenerateResultsData(d.Conn, shape);
        // a survey of 1 % of the answers beside it
        ResultsDataShape few = shape;
        // For 100000 respondents this gives 1000; std::max keeps at least one respondent when
        // fewer than 100 are asked for.
        few.respondents = std::max(1, respondents / 100);
        few.seed = 77;
        small = FindOrGenerateResultsData(d.Conn, few);
        d.CloseDatabase();
    }
    // Children inherit the system environment with HOME replaced and Qt's offscreen platform, so
    // no display is needed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // This first scan takes one run more than the commands and also checks that the sqlite3 shell
    // works; if it fails, nothing else is measured.
    const Run scan = best(runs + 1, QStringLiteral("sqlite3"),
                          {dbPath, QStringLiteral("SELECT SUM(Choice), SUM(Respondent) FROM Responses")}, env);
    if (scan.code != 0) {
        std::fprintf(stderr, "the sqlite3 shell failed: %s\n", scan.err.constData());
        return 1;
    }
    std::printf("%-58s %8.3f s (at the start; each command below against its own)\n",
                "plain scan of the answers (sqlite3 shell, whole command)", scan.seconds);
    const QString cli = QStringLiteral(QUILLON_CLI);
    const QString out = home.path() + QStringLiteral("/out");
    const QString id = QString::number(survey);
    // goal has three meanings: a positive value is the allowed multiple of the scan, 0 prints only
    // the ratio, and a negative value allows -goal times the CSV command.
    const struct
    {
        const char* what;
        QStringList args;
        double goal;
    } commands[] = {
        {"collections --survey S", {QStringLiteral("collections"), QStringLiteral("--survey"), id}, 1.0},
        {"report --all --format txt",
         {QStringLiteral("report"), QStringLiteral("--survey"), id, QStringLiteral("--all"), QStringLiteral("--format"),
          QStringLiteral("txt"), QStringLiteral("-o"), out + QStringLiteral(".txt")},
         2.5},
        {"report of a survey of 1 % of the answers",
         {QStringLiteral("report"), QStringLiteral("--survey"), QString::number(small), QStringLiteral("--all"),
          QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("-o"), out + QStringLiteral("-small.txt")},
         0.1},
        {"worksheet --all --format csv",
         {QStringLiteral("worksheet"), QStringLiteral("--survey"), id, QStringLiteral("--all"),
          QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"), out + QStringLiteral(".csv")},
         5.0},
        {"worksheet --all --format xlsx",
         {QStringLiteral("worksheet"), QStringLiteral("--survey"), id, QStringLiteral("--all"),
          QStringLiteral("--format"), QStringLiteral("xlsx"), QStringLiteral("-o"), out + QStringLiteral(".xlsx")},
         8.0},
        // no goal of its own: shown beside the report of the same survey
        {"worksheet of the survey of 1 % of the answers, csv",
         {QStringLiteral("worksheet"), QStringLiteral("--survey"), QString::number(small), QStringLiteral("--all"),
          QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"), out + QStringLiteral("-small.csv")},
         0.0},
        // the statistics packages' files, measured against the worksheet CSV command
        {"worksheet --all --format sav",
         {QStringLiteral("worksheet"), QStringLiteral("--survey"), id, QStringLiteral("--all"),
          QStringLiteral("--format"), QStringLiteral("sav"), QStringLiteral("-o"), out + QStringLiteral(".sav")},
         -2.0},
        {"worksheet --all --format dta",
         {QStringLiteral("worksheet"), QStringLiteral("--survey"), id, QStringLiteral("--all"),
          QStringLiteral("--format"), QStringLiteral("dta"), QStringLiteral("-o"), out + QStringLiteral(".dta")},
         -2.0},
    };
    // The machine's speed drifts over the minutes of a run (it is shared): each command is
    // measured against scans taken alternately with its own runs, the fastest of each.
    const QStringList scanArgs{dbPath, QStringLiteral("SELECT SUM(Choice), SUM(Respondent) FROM Responses")};
    // The full-size CSV entry comes before sav and dta in the table, so its time is set before
    // they need it.
    double csvSeconds = 0;
    for (const auto& c : commands) {
        Run r;
        Run near;
        // Scan and command alternate within each run so that both see the same machine load; each
        // keeps its own fastest time.
        for (int i = 0; i < runs; ++i) {
            const Run s = run(QStringLiteral("sqlite3"), scanArgs, env);
            const Run one = run(cli, c.args, env);
            if (i == 0 || s.seconds < near.seconds)
                near = s;
            // A failing run replaces r so that its exit code and error text are printed, and then
            // the loop stops.
            if (i == 0 || one.code != 0 || one.seconds < r.seconds)
                r = one;
            if (one.code != 0)
                break;
        }
        if (r.code != 0) {
            std::printf("%-58s failed (exit %d): %s\n", c.what, r.code, r.err.trimmed().constData());
            continue;
        }
        // "csv" matches the format argument; goal > 0 leaves out the small survey's CSV entry,
        // whose goal is 0.
        if (c.args.contains(QStringLiteral("csv")) && c.goal > 0)
            csvSeconds = r.seconds;
        // For example, a 6.0 s command beside a 1.5 s scan prints 4.00 x scan against its goal of
        // 5.0.
        if (c.goal == 0)
            std::printf("%-58s %8.3f s %6.2f x scan\n", c.what, r.seconds, r.seconds / near.seconds);
        else if (c.goal < 0 && csvSeconds > 0)
            std::printf("%-58s %8.3f s %6.2f x the CSV command   (goal <= %.1f x)\n", c.what, r.seconds,
                        r.seconds / csvSeconds, -c.goal);
        else
            std::printf("%-58s %8.3f s %6.2f x scan   (goal <= %.1f x; scan %.3f s)\n", c.what, r.seconds,
                        r.seconds / near.seconds, c.goal, near.seconds);
        std::fflush(stdout);
    }
    // The application's standard output is printed as it is, with no newline added, so its own
    // line has to end the text.
    if (window) {
        const QString quillon = QStringLiteral(QUILLON_APP);
        QProcessEnvironment wenv = env;
        // QTWEBENGINE_DISABLE_SANDBOX goes only into the window's environment, not into the
        // command-line runs.
        wenv.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        const Run r = run(quillon, {QStringLiteral("--measure-start")}, wenv);
        if (r.code == 0)
            std::printf("window start on this file (offscreen): %s", r.out.constData());
        else
            std::printf("window start on this file (offscreen): failed (exit %d): %s\n", r.code,
                        r.err.trimmed().constData());
    }
    // The import benchmark gets the same environment and its default arguments; its exit code is
    // not checked, and only its standard output is shown.
    if (import) {
        const Run r = run(QStringLiteral(QUILLON_BENCH_IMPORT), {}, env);
        std::printf("bench_import (one reply of 1.5 million answers against a bare insert):\n%s", r.out.constData());
    }
    return 0;
}
