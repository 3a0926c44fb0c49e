// A whole backlog exchange as a user meets it: quillon-syncd on loopback holding many device sessions
// (filed by quillon-device), and `quillon-cli download` run as a program, start and database open
// included. Beside it, the physical limit of storing: a bare prepared INSERT of the same answer rows,
// bound by position through SQLite's C interface, in one transaction on a database file of the same
// layout. Prints both times and their ratio.
// Run: build/bench/bench_sync [--sessions=N] [--respondents=N]  (default 100 x 300, about 50 MB)

#include "AppState.h"
#include "BenchProcess.h"
#include "Database.h"
#include "SqlDialect.h"
#include "SqliteNative.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

using namespace quillon;

namespace {

// Times in milliseconds, as this benchmark prints them.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
    // Wall time of the whole child process, truncated from seconds to whole milliseconds.
    qint64 ms = 0;
};

Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    const bench::ProcessRun r = bench::RunProcess(program, args, env);
    return {r.code, r.out, r.err, qint64(r.seconds * 1000)};
}

// Sums only the files directly in the folder; subfolders are not descended.
qint64 folderBytes(const QString& path)
{
    qint64 n = 0;
    for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files))
        n += f.size();
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int sessions = 100;
    int respondents = 300;
    for (int i = 1; i < argc; ++i) {
        // A value atoi cannot read becomes 0.
        if (std::strncmp(argv[i], "--sessions=", 11) == 0)
            sessions = std::atoi(argv[i] + 11);
        else if (std::strncmp(argv[i], "--respondents=", 14) == 0)
            respondents = std::atoi(argv[i] + 14);
        else {
            // Any unknown argument ends the run with exit code 2.
            std::fprintf(stderr, "usage: bench_sync [--sessions=N] [--respondents=N]\n");
            return 2;
        }
    }
    QTemporaryDir home;
    QTemporaryDir service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every child process gets the temporary HOME, with the XDG variables removed, so its
    // configuration and database are created under the temporary folder.
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(v));
    {
        // One tab-separated user and password line. The scope closes the file before quillon-syncd
        // starts and reads it.
        QFile users(service.path() + QStringLiteral("/users.txt"));
        users.open(QIODevice::WriteOnly);
        users.write("bench\tbench-password\n");
    }
    QProcess syncd;
    // Port 0 lets the service choose a free port; its first output line names the address, which
    // is parsed below.
    syncd.start(QStringLiteral(QUILLON_SYNCD),
                {QStringLiteral("--data"), service.path(), QStringLiteral("--port"), QStringLiteral("0")});
    if (!syncd.waitForStarted(10000) || !syncd.waitForReadyRead(10000)) {
        std::fprintf(stderr, "quillon-syncd did not start\n");
        return 1;
    }
    const QString line = QString::fromUtf8(syncd.readLine()).trimmed();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^listening on (http://\\S+)$")).match(line);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "quillon-syncd said: %s\n", qPrintable(line));
        return 1;
    }
    QDir().mkpath(home.path() + QStringLiteral("/.config/Norvane/Quillon"));
    {
        QFile ini(home.path() + QStringLiteral("/.config/Norvane/Quillon/Quillon.ini"));
        ini.open(QIODevice::WriteOnly);
        // The password is stored base64-encoded and must match the one in users.txt. The endpoint
        // is the address quillon-syncd printed.
        ini.write(QStringLiteral("[Options]\r\nLanguage=EN-US\r\n[WebService]\r\nUsername=bench\r\nPassword=%1\r\n"
                                 "Endpoint=%2\r\n")
                      .arg(QString::fromLatin1(QByteArray("bench-password").toBase64()), m.captured(1))
                      .toUtf8());
    }
    const QString cli = QStringLiteral(QUILLON_CLI);
    // A demo survey with no respondents is made and uploaded as survey 1 before quillon-device
    // files its sessions.
    if (run(cli, {QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("0")}, env).code != 0 ||
        run(cli, {QStringLiteral("upload"), QStringLiteral("--survey"), QStringLiteral("1")}, env).code != 0) {
        std::fprintf(stderr, "the demo survey could not be made and uploaded\n");
        return 1;
    }
    const Run device = run(QStringLiteral(QUILLON_DEVICE),
                           {QStringLiteral("--data"), service.path(), QStringLiteral("--user"), QStringLiteral("bench"),
                            QStringLiteral("--sessions"), QString::number(sessions), QStringLiteral("--respondents"),
                            QString::number(respondents)},
                           env);
    if (device.code != 0) {
        std::fprintf(stderr, "quillon-device failed: %s\n", device.err.constData());
        return 1;
    }
    // Measured before the download, which takes the session files off the service.
    const qint64 backlog = folderBytes(service.path() + QStringLiteral("/users/bench/sessions"));

    const Run download = run(cli, {QStringLiteral("download")}, env);
    const QString dbPath = home.path() + QStringLiteral("/Documents/Quillon/Quillon.db");
    Database db(QStringLiteral("bench"));
    db.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dbPath));
    db.connect();
    const qlonglong stored = db.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toLongLong();
    const qlonglong notes = db.scalar(QStringLiteral("SELECT COUNT(*) FROM Complements")).toLongLong();
    // Session files still on the service after the download; the exit code below requires none.
    const qlonglong left =
        QDir(service.path() + QStringLiteral("/users/bench/sessions")).entryList({QStringLiteral("*.xml")}).size();

    // The same rows, bare: read back, then inserted with one prepared statement in one transaction
    // into an empty copy of the layout beside it.
    struct Row
    {
        int respondent, question, choice;
        QByteArray answer, syncDate; // UTF-8; a null answer is NULL
    };
    std::vector<Row> rows;
    rows.reserve(size_t(stored));
    {
        // Read in RecId order, so the bare insert stores the rows in the order the download stored
        // them.
        QSqlQuery q = db.query(
            QStringLiteral("SELECT Respondent, Question, Choice, Answer, SyncDate FROM Responses ORDER BY RecId"));
        while (q.next())
            rows.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(),
                            q.value(3).isNull() ? QByteArray() : q.value(3).toString().toUtf8(),
                            q.value(4).toString().toUtf8()});
    }
    const QString barePath = home.path() + QStringLiteral("/bare.db");
    Database::createEmptyDatabaseFile(barePath);
    Database bare(QStringLiteral("bare"));
    bare.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(barePath));
    bare.connect();
    // The bare file gets the same connection setup and table layouts, from the same dialect.
    for (const QString& s : bare.dialect().connectionSetup())
        bare.exec(s);
    bare.exec(bare.dialect().createTable(QStringLiteral("Surveys")));
    bare.exec(bare.dialect().createTable(QStringLiteral("Questions")));
    bare.exec(QStringLiteral("INSERT INTO Surveys (Name) VALUES ('bench')"));
    {
        // Gives every Question id in the rows a matching Questions row in the bare file.
        QSqlQuery q = db.query(QStringLiteral("SELECT RecId FROM Questions"));
        while (q.next())
            bare.exec(QStringLiteral("INSERT INTO Questions (RecId, Survey, Sequence) VALUES (:r, 1, 1)"),
                      {{QStringLiteral("r"), q.value(0)}});
    }
    bare.exec(bare.dialect().createTable(QStringLiteral("Responses")));
    // Only the Responses indexes are created, so the bare insert upkeeps the same indexes the
    // download did.
    for (const QString& s : bare.dialect().indexStatements())
        if (s.contains(QLatin1String("ON Responses")))
            bare.exec(s);
    // The clock covers only the transaction and the insert loop, not reading the rows back or
    // building the file.
    QElapsedTimer clock;
    clock.start();
    {
        sqlite3* h = SqliteNativeHandle(bare);
        const QByteArray sql = bare.dialect().text(Sql::InsertResponse).toUtf8();
        sqlite3_stmt* stmt = nullptr;
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &stmt, nullptr);
        for (const Row& r : rows) {
            // SQLite parameter indexes start at 1, in the column order of the InsertResponse
            // statement.
            sqlite3_bind_int(stmt, 1, r.respondent);
            sqlite3_bind_int(stmt, 2, r.question);
            sqlite3_bind_int(stmt, 3, r.choice);
            if (r.answer.isNull())
                sqlite3_bind_null(stmt, 4);
            else
                sqlite3_bind_text(stmt, 4, r.answer.constData(), int(r.answer.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 5, r.syncDate.constData(), int(r.syncDate.size()), SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                std::fprintf(stderr, "the bare insert failed: %s\n", sqlite3_errmsg(h));
                return 1;
            }
            // Resetting lets the same prepared statement run for the next row; the bindings are
            // overwritten each time.
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    }
    const qint64 bareMs = clock.elapsed();
    syncd.terminate();
    syncd.waitForFinished(5000);

    std::printf("backlog: %d sessions x %d respondents, %.1f MB of session files on the service\n", sessions,
                respondents, backlog / 1048576.0);
    std::printf("quillon-cli download: exit %d, %lld answers and %lld complements stored, %lld files left on the "
                "service\n",
                download.code, stored, notes, left);
    std::printf("%-46s %10s %12s\n", "", "ms", "answers/s");
    std::printf("%-46s %10lld %12.0f\n", "whole download command (start to exit)", download.ms,
                download.ms > 0 ? stored * 1000.0 / download.ms : 0.0);
    std::printf("%-46s %10lld %12.0f\n", "bare insert (SQLite C), same rows, one tx", bareMs,
                bareMs > 0 ? stored * 1000.0 / bareMs : 0.0);
    std::printf("download / bare insert: %.2f x   (backlog read at %.1f MB/s over the whole command)\n",
                bareMs > 0 ? double(download.ms) / double(bareMs) : 0.0,
                download.ms > 0 ? backlog / 1048576.0 * 1000.0 / download.ms : 0.0);
    if (download.code != 0)
        std::fprintf(stderr, "%s\n%s\n", download.out.right(4000).constData(), download.err.right(2000).constData());
    // Success needs both a clean download exit and an emptied backlog.
    return download.code == 0 && left == 0 ? 0 : 1;
}
