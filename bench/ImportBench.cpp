// Importing one downloaded reply of many answer records, against the physical limit: a bare
// prepared INSERT of the same rows in one transaction on the same database file. Prints both
// rates, their ratio and the peak memory of the import (the reply itself included).
// Run: build/bench/bench_import [--records=N]  (default 1000000)

#include "AppState.h"
#include "Folders.h"
#include "SyncDocuments.h"
#include "UDataModule.h"
#include "UProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

using namespace quillon;

namespace {

constexpr int kQuestions = 10;

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// One reply as the service sends it: one session, ten records per respondent.
QByteArray makeReply(int records, const QList<int>& questions)
{
    QByteArray x;
    x.reserve(qsizetype(records) * 125 + 1024);
    x += "<?xml version=\"1.0\" standalone=\"yes\"?><Survey WS_VERSION=\"2.1\"><DataFile>Responses</DataFile>"
         "<Session Id=\"1\" Operator=\"op1\" Location=\"Centro\">";
    for (int i = 0; i < records; ++i) {
        x += "<Responses><Respondent>";
        x += QByteArray::number(i / kQuestions + 1);
        x += "</Respondent><Question>";
        x += QByteArray::number(questions[i % kQuestions]);
        x += "</Question><Choice>0</Choice><Answer>answer ";
        x += QByteArray::number(i % 1000);
        x += "</Answer></Responses>";
    }
    x += "</Session><SyncStamp>2026-01-02T03:04:05Z</SyncStamp></Survey>";
    return x;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int records = 1000000;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            records = std::max(1, std::atoi(argv[i] + 10));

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
    for (int q = 1; q <= kQuestions; ++q) {
        data.Conn.exec(QStringLiteral("INSERT INTO Questions (Survey, Sequence, FormType) VALUES (:s, :q, 7)"),
                       {{QStringLiteral("s"), survey}, {QStringLiteral("q"), q}});
        questions << data.Conn.lastInsertId().toInt();
    }

    const long rssStart = peakRssMb();
    const QByteArray reply = makeReply(records, questions);
    std::printf("reply: %d records, %.1f MB; peak memory before reading it %ld MB\n", records, reply.size() / 1048576.0,
                peakRssMb());

    // the import: read the reply as the reply handler does, then store its records as a job does
    QElapsedTimer t;
    t.start();
    const ServiceReply parsed = ReadServiceReply(reply);
    const qint64 parseMs = t.elapsed();
    const long rssParsed = peakRssMb();
    if (!parsed.failure.isEmpty() || parsed.sessions.isEmpty()) {
        std::fprintf(stderr, "the reply did not read: %s\n", qPrintable(parsed.failure));
        return 1;
    }
    const auto& list = *parsed.sessions.first().responses;
    // Each side runs twice on the emptied table, alternating, and the faster run counts: the first
    // run grows the file, later ones reuse its free pages, and the machine may be busy meanwhile.
    const auto storeImport = [&](int round) -> qint64 {
        ImportOptions options;
        options.dataKind = QStringLiteral("Responses");
        options.key.sessionId = QStringLiteral("bench-%1").arg(round);
        QElapsedTimer clock;
        clock.start();
        // the digest is part of every import: a session is recognised by what it holds
        options.key.digest = SessionDigest({options.key.sessionId}, list);
        const ImportOutcome out = ImportRecords(data.Conn, list, options);
        const qint64 ms = clock.elapsed();
        if (!out.complete() || out.stored != records) {
            std::fprintf(stderr, "the import failed: %s (%lld stored)\n", qPrintable(out.error), qlonglong(out.stored));
            std::exit(1);
        }
        return ms;
    };
    const auto storeBare = [&]() -> qint64 {
        const QVariant syncDate = data.Conn.toStorage(QDateTime::currentDateTime());
        QElapsedTimer clock;
        clock.start();
        QSqlQuery q(data.Conn.handle());
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(data.sql(Sql::InsertResponse));
        for (qsizetype i = 0; i < list.size(); ++i) {
            const SyncRecord& r = list.at(i);
            q.bindValue(0, r.respondent);
            q.bindValue(1, r.question);
            q.bindValue(2, r.choice);
            q.bindValue(3, list.answer(r).toString());
            q.bindValue(4, syncDate);
            q.exec();
        }
        q.finish();
        QSqlQuery(data.Conn.handle()).exec(QStringLiteral("COMMIT"));
        return clock.elapsed();
    };
    const auto empty = [&] {
        data.Conn.exec(QStringLiteral("DELETE FROM Responses"));
        data.Conn.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    };
    qint64 storeMs = storeImport(1);
    const long rssImport = peakRssMb();
    empty();
    qint64 bareMs = storeBare();
    const qlonglong bareRows = data.Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toLongLong();
    empty();
    storeMs = std::min(storeMs, storeImport(2));
    empty();
    bareMs = std::min(bareMs, storeBare());

    const auto rate = [](qlonglong rows, qint64 ms) { return ms > 0 ? rows * 1000.0 / ms : 0.0; };
    const qint64 importMs = parseMs + storeMs;
    std::printf("%-34s %10s %14s\n", "", "ms", "records/s");
    std::printf("%-34s %10lld %14.0f\n", "import (read reply + store)", qlonglong(importMs), rate(records, importMs));
    std::printf("%-34s %10lld %14.0f\n", "  of which reading the reply", qlonglong(parseMs), rate(records, parseMs));
    std::printf("%-34s %10lld %14.0f\n", "  of which storing", qlonglong(storeMs), rate(records, storeMs));
    std::printf("%-34s %10lld %14.0f   (%lld rows)\n", "bare prepared insert, one tx", qlonglong(bareMs),
                rate(bareRows, bareMs), bareRows);
    std::printf("import rate / bare insert rate: %.2f (storing alone: %.2f)\n",
                importMs > 0 ? double(bareMs) / double(importMs) : 0.0,
                storeMs > 0 ? double(bareMs) / double(storeMs) : 0.0);
    std::printf("peak memory: %ld MB at start, %ld MB with the reply read, %ld MB after storing (the reply of %.1f MB "
                "is held throughout)\n",
                rssStart, rssParsed, rssImport, reply.size() / 1048576.0);
    return 0;
}
