// Importing one downloaded backlog reply of many device sessions, against the physical limit: a bare
// prepared INSERT of the same rows, bound by position through SQLite's C interface, in one
// transaction on the same database file. The import is the whole of what the program does with the
// reply: reading it, the digest that recognises each session, one import job per session (respondent
// numbers, the links, the insert, the commit). Also the reading of the reply alone, in MB/s and
// records/s, and the peak memory.
// Run: build/bench/bench_import [--sessions=N] [--respondents=N] [--answers=N] [--rounds=N] [--read-only]
//      (default 100 x 300 x 50, 3 rounds; --read-only: only the reading, for a profiler)

#include "AppState.h"
#include "Folders.h"
#include "ReplyScanner.h"
#include "SqliteNative.h"
#include "SyncDocuments.h"
#include "UDataModule.h"
#include "UProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace quillon;

namespace {

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// The processor time of the process so far: on a shared machine it moves less than the clock does.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One timed run: the clock and the processor.
struct Timing
{
    double ms = 1e300;
    double cpu = 1e300;
    void keepFaster(const Timing& t)
    {
        ms = std::min(ms, t.ms);
        cpu = std::min(cpu, t.cpu);
    }
};

const char* const kTexts[] = {"sim",     "São Paulo",           "12", "  muito bom  ",
                              "não sei", "Rua das Flores, 120", "3",  "ótimo atendimento, voltaria"};

// A backlog reply as the service sends it: sessions of respondents, each answering every question;
// most answers are a choice with no text, some a text (a few of them with accents or blanks around).
QByteArray makeReply(int sessions, int respondents, const QList<int>& questions)
{
    QByteArray x;
    const int answers = int(questions.size());
    x.reserve(qsizetype(sessions) * respondents * answers * 118 + qsizetype(sessions) * 400 + 1024);
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Survey WS_VERSION=\"2.1\"><DataFile>Responses</DataFile>"
         "<TotalBytes>0</TotalBytes>";
    unsigned seed = 7;
    for (int s = 1; s <= sessions; ++s) {
        x += "<Session Id=\"" + QByteArray::number(1000 + s) + "\" SerialNumber=\"SN" + QByteArray::number(s) +
             "\" Manufacturer=\"Acme\" Device_Model=\"T1\" Android_Version=\"13\" Android_Id=\"a1b2c3d4\" "
             "Account=\"field@example.org\" Operator=\"op" +
             QByteArray::number(s % 7) + "\" Location=\"Centro\">";
        for (int r = 1; r <= respondents; ++r) {
            for (int q = 0; q < answers; ++q) {
                seed = seed * 1103515245u + 12345u;
                const bool text = (seed >> 16) % 5 == 0;
                x += "<Responses><Respondent>";
                x += QByteArray::number(r);
                x += "</Respondent><Question>";
                x += QByteArray::number(questions[q]);
                x += "</Question><Choice>";
                x += QByteArray::number(text ? 0 : 1 + (seed >> 20) % 5);
                x += "</Choice><Answer>";
                if (text)
                    x += kTexts[(seed >> 8) % (sizeof kTexts / sizeof *kTexts)];
                x += "</Answer></Responses>";
            }
        }
        x += "</Session>";
    }
    x += "<SyncStamp>2026-01-02T03:04:05Z</SyncStamp></Survey>";
    return x;
}

QStringList sessionAttributes(const SessionInfo& s)
{
    return {s.Id,         s.SerialNumber, s.Manufacturer, s.Device_Model, s.Android_Version,
            s.Android_Id, s.Account,      s.Operator,     s.Location};
}

// The rows an import stores, made beforehand so that the bare insert only inserts.
struct BareRows
{
    struct Row
    {
        qint32 respondent, question, choice;
        qint32 answerLength; // -1: NULL
        qsizetype answerAt;
    };
    std::vector<Row> rows;
    QByteArray answers;
};

BareRows bareRows(const ServiceReply& reply)
{
    BareRows out;
    qint32 counter = 0;
    for (const SessionInfo& s : reply.sessions) {
        const RecordList& list = *s.responses;
        qint32 last = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const SyncRecord& r = list.at(i);
            if (r.respondent != last) {
                last = r.respondent;
                ++counter;
            }
            const QByteArray answer = list.answer(r).toString().trimmed().toUtf8();
            out.rows.push_back(
                {counter, r.question, r.choice, answer.isEmpty() ? -1 : qint32(answer.size()), out.answers.size()});
            out.answers += answer;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int sessions = 100;
    int respondents = 300;
    int answers = 50;
    int rounds = 3;
    bool readOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sessions=", 11) == 0)
            sessions = std::max(1, std::atoi(argv[i] + 11));
        else if (std::strncmp(argv[i], "--respondents=", 14) == 0)
            respondents = std::max(1, std::atoi(argv[i] + 14));
        else if (std::strncmp(argv[i], "--answers=", 10) == 0)
            answers = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--read-only") == 0)
            readOnly = true;
        else {
            std::fprintf(
                stderr,
                "usage: bench_import [--sessions=N] [--respondents=N] [--answers=N] [--rounds=N] [--read-only]\n");
            return 2;
        }
    }

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    SetUpFolders();
    TData data;
    data.DataModuleCreate();
    data.ReadIniFile();
    data.OpenDatabase();
    data.Conn.exec(QStringLiteral("INSERT INTO Surveys (Name) VALUES ('Bench')"));
    const int survey = data.Conn.lastInsertId().toInt();
    QList<int> questions;
    for (int q = 1; q <= answers; ++q) {
        data.Conn.exec(QStringLiteral("INSERT INTO Questions (Survey, Sequence, FormType) VALUES (:s, :q, 7)"),
                       {{QStringLiteral("s"), survey}, {QStringLiteral("q"), q}});
        questions << data.Conn.lastInsertId().toInt();
    }
    sqlite3* handle = SqliteNativeHandle(data.Conn);
    if (!handle) {
        std::fprintf(stderr, "the benchmark needs the SQLite file\n");
        return 1;
    }

    const long rssStart = peakRssMb();
    const QByteArray reply = makeReply(sessions, respondents, questions);
    const qlonglong records = qlonglong(sessions) * respondents * answers;
    const double mb = reply.size() / 1048576.0;
    std::printf("reply: %d sessions x %d respondents x %d answers = %lld records, %.1f MB\n", sessions, respondents,
                answers, records, mb);

    // Reading alone, as the reply handler does, nothing stored; the faster of three runs.
    double readMs = 1e300;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        const ServiceReply parsed = ReadServiceReply(reply);
        readMs = std::min(readMs, msSince(t));
        if (!parsed.failure.isEmpty() || parsed.sessions.size() != sessions) {
            std::fprintf(stderr, "the reply did not read: %s\n", qPrintable(parsed.failure));
            return 1;
        }
    }
    const long rssRead = peakRssMb();
    // Qt's reader on the same reply, once: what the scanner leaves to it reads at this pace.
    double qtReadMs = 0;
    if (!readOnly) {
        QElapsedTimer t;
        t.start();
        const ServiceReply parsed = ReadServiceReplyWithQt(reply);
        qtReadMs = msSince(t);
        if (parsed.sessions.size() != sessions) {
            std::fprintf(stderr, "Qt's reader did not read the reply: %s\n", qPrintable(parsed.failure));
            return 1;
        }
    }
    if (readOnly) {
        std::printf("reading the reply alone: %.0f ms, %.1f MB/s, %.0f records/s\n", readMs, mb * 1000.0 / readMs,
                    records * 1000.0 / readMs);
        return 0;
    }

    // The import as the program runs it: read the reply, then one job per session, each with the
    // session's digest, in its own transaction.
    double lastRead = 0, lastDigests = 0, lastStore = 0;
    const auto runImport = [&]() -> Timing {
        const double cpuStart = cpuMs();
        QElapsedTimer clock;
        clock.start();
        const ServiceReply parsed = ReadServiceReply(reply);
        lastRead = msSince(clock);
        double digests = 0, store = 0;
        const QDateTime now = QDateTime::currentDateTime();
        qlonglong stored = 0;
        for (const SessionInfo& s : parsed.sessions) {
            QElapsedTimer step;
            step.start();
            ImportOptions options;
            options.dataKind = QStringLiteral("Responses");
            options.key.endpoint = QStringLiteral("http://127.0.0.1/bench");
            options.key.webUser = QStringLiteral("bench");
            options.key.sessionId = s.Id;
            options.key.digest = SessionDigest(sessionAttributes(s), *s.responses);
            options.syncDate = now;
            digests += msSince(step);
            step.restart();
            const ImportOutcome out = ImportRecords(data.Conn, *s.responses, options);
            store += msSince(step);
            if (!out.complete()) {
                std::fprintf(stderr, "the import of session %s failed: %s\n", qPrintable(s.Id), qPrintable(out.error));
                std::exit(1);
            }
            stored += out.stored;
        }
        const double ms = msSince(clock);
        if (stored != records) {
            std::fprintf(stderr, "the import stored %lld of %lld records\n", stored, records);
            std::exit(1);
        }
        lastDigests = digests;
        lastStore = store;
        return {ms, cpuMs() - cpuStart};
    };
    const ServiceReply parsed = ReadServiceReply(reply);
    const BareRows rows = bareRows(parsed);
    const QByteArray syncDate = data.Conn.toStorage(QDateTime::currentDateTime()).toString().toUtf8();
    // `perSession`: a commit after each session's rows, as the jobs commit.
    const auto runBare = [&](bool perSession) -> Timing {
        const double cpuStart = cpuMs();
        QElapsedTimer clock;
        clock.start();
        const QByteArray sql = data.sql(Sql::InsertResponse).toUtf8();
        sqlite3_stmt* stmt = nullptr;
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &stmt, nullptr);
        const size_t perCommit = size_t(respondents) * size_t(answers);
        for (size_t i = 0; i < rows.rows.size(); ++i) {
            if (perSession && i > 0 && i % perCommit == 0) {
                sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
            }
            const BareRows::Row& r = rows.rows[i];
            sqlite3_bind_int(stmt, 1, r.respondent);
            sqlite3_bind_int(stmt, 2, r.question);
            sqlite3_bind_int(stmt, 3, r.choice);
            if (r.answerLength < 0)
                sqlite3_bind_null(stmt, 4);
            else
                sqlite3_bind_text(stmt, 4, rows.answers.constData() + r.answerAt, r.answerLength, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 5, syncDate.constData(), int(syncDate.size()), SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                std::fprintf(stderr, "the bare insert failed: %s\n", sqlite3_errmsg(handle));
                std::exit(1);
            }
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        return {msSince(clock), cpuMs() - cpuStart};
    };
    const auto empty = [&] {
        for (const char* table : {"Responses", "RespondentLinks", "ImportedSessions"})
            data.Conn.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        data.Conn.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    };

    // Each side runs `rounds` times on the emptied tables, alternating, and the fastest run counts: the
    // first run grows the file, later ones reuse its free pages, and the machine may be busy meanwhile.
    Timing import, bare, barePerSession;
    double readPart = 0, digestPart = 0, storePart = 0;
    qlonglong bareCount = 0;
    long rssImport = 0;
    for (int round = 0; round < rounds; ++round) {
        const Timing t = runImport();
        if (t.ms < import.ms) {
            readPart = lastRead;
            digestPart = lastDigests;
            storePart = lastStore;
        }
        import.keepFaster(t);
        rssImport = std::max(rssImport, peakRssMb());
        empty();
        bare.keepFaster(runBare(false));
        bareCount = data.Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toLongLong();
        empty();
        barePerSession.keepFaster(runBare(true));
        empty();
    }

    const auto rate = [](double n, double ms) { return ms > 0 ? n * 1000.0 / ms : 0.0; };
    std::printf("reading the reply alone: %.0f ms, %.1f MB/s, %.0f records/s (Qt's reader alone: %.0f ms, %.1f MB/s, "
                "%.0f records/s)\n",
                readMs, rate(mb, readMs), rate(double(records), readMs), qtReadMs, rate(mb, qtReadMs),
                rate(double(records), qtReadMs));
    std::printf("%-50s %10s %10s %14s\n", "", "ms", "cpu ms", "records/s");
    std::printf("%-50s %10.0f %10.0f %14.0f\n", "import (read, digests, store; one job a session)", import.ms,
                import.cpu, rate(double(records), import.ms));
    std::printf("%-50s %10.0f\n", "  of which reading the reply", readPart);
    std::printf("%-50s %10.0f\n", "  of which the session digests", digestPart);
    std::printf("%-50s %10.0f\n", "  of which storing", storePart);
    std::printf("%-50s %10.0f %10.0f %14.0f   (%lld rows)\n", "bare prepared insert, SQLite C, one tx", bare.ms,
                bare.cpu, rate(double(bareCount), bare.ms), bareCount);
    std::printf("%-50s %10.0f %10.0f %14.0f\n", "  the same, a commit after each session's rows", barePerSession.ms,
                barePerSession.cpu, rate(double(bareCount), barePerSession.ms));
    std::printf("import rate / bare insert rate: %.2f (processor time: %.2f; against the bare insert committing "
                "each session: %.2f)\n",
                bare.ms / import.ms, bare.cpu / import.cpu, barePerSession.ms / import.ms);
    std::printf(
        "peak memory: %ld MB at start, %ld MB with the reply read, %ld MB after importing (the reply of %.1f MB "
        "is held throughout)\n",
        rssStart, rssRead, rssImport, mb);
    return 0;
}
