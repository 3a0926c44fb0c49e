// quillon-cli download killed at random moments of a multi-session import: every session is stored
// whole or not at all, the service keeps every session that is not stored whole, and a clean
// download afterwards leaves every respondent stored exactly once.
#include "SyncLoopFixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <QXmlStreamReader>
#include <random>

using namespace quillon;
using namespace quillon::test;

namespace {

// What one session file on the service holds.
struct Filed
{
    int records = 0;     // Responses records, or Complements records with an answer
    int respondents = 0; // distinct device respondents of the responses
};

// Runs quillon-cli `download` against a service folder filled by the device simulator, and checks
// the database after each run.
class KillDuringDownloadTest : public SyncLoopTest
{
protected:
    // Where the service keeps the session files of user "ana" until a download has stored them.
    QString sessionsDir() const { return service.path() + QStringLiteral("/users/ana/sessions"); }

    // The session files waiting on the service, by kind and Id.
    QMap<QString, Filed> waiting(const QString& kind)
    {
        // Results are keyed by session Id.
        QMap<QString, Filed> out;
        const QDir dir(sessionsDir());
        // Each file is named `<kind>_<Id>.xml`, so one kind's files can be listed on their own.
        for (const QString& name : dir.entryList({kind + QStringLiteral("_*.xml")})) {
            QFile file(dir.filePath(name));
            // A file that cannot be opened, such as one being removed during a kill, is skipped
            // rather than failing the count.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            Filed f;
            QSet<QString> respondents;
            QXmlStreamReader xml(&file);
            QString respondent;
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                // A Respondent element sets the respondent that the later elements belong to.
                if (xml.name() == QLatin1String("Respondent"))
                    respondent = xml.readElementText();
                else if (xml.name() == QLatin1String("Answer") && kind == QLatin1String("Complements")) {
                    // A complement counts only when its answer text is not blank, matching the
                    // Complements rows expected to be stored.
                    if (!xml.readElementText().trimmed().isEmpty())
                        ++f.records;
                } else if (xml.name() == kind && kind == QLatin1String("Responses"))
                    ++f.records;
                // Each start element adds the current respondent to the set, which keeps each one
                // once however many records it has.
                if (!respondent.isEmpty())
                    respondents.insert(respondent);
            }
            f.respondents = int(respondents.size());
            // For example, "Responses_42.xml" becomes "42": `mid` drops the kind and underscore,
            // and `chopped(4)` drops ".xml".
            out.insert(name.mid(kind.size() + 1).chopped(4), f);
        }
        return out;
    }
    // Every statement of one check on one connection, which is closed before the next program runs.
    struct Check
    {
        // Opens its own connection to the database the program uses, under the name "kill-check".
        explicit Check(const QString& home) : db(QStringLiteral("kill-check"))
        {
            db.setConnectionString(
                QStringLiteral("Provider=QSQLITE;Data Source=%1/Documents/Quillon/Quillon.db;").arg(home));
            db.connect();
        }
        ~Check() { db.disconnect(); }
        // A NULL result converts to 0, so `MAX` over no matching rows gives 0, and the trial loop
        // reads 0 as "never imported".
        qlonglong scalar(const QString& sql, const SqlParams& p = {}) { return db.scalar(sql, p).toLongLong(); }
        Database db;
    };
};

TEST_F(KillDuringDownloadTest, EverySessionIsStoredWholeOrKeptOnTheService)
{
    // A demo with no respondents gives a survey without answers, and uploading it lets the
    // simulator file sessions for survey 1.
    ASSERT_EQ(cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("0")}).code, 0);
    ASSERT_EQ(cli({QStringLiteral("upload"), QStringLiteral("--survey"), QStringLiteral("1")}).code, 0);
    // Runs the device simulator, which files the given number of sessions and respondents for
    // "ana". A different seed gives different content each time.
    const auto file = [&](int sessions, int respondents, int seed) {
        const Run r = run(QStringLiteral(QUILLON_DEVICE),
                          {QStringLiteral("--data"), service.path(), QStringLiteral("--user"), QStringLiteral("ana"),
                           QStringLiteral("--sessions"), QString::number(sessions), QStringLiteral("--respondents"),
                           QString::number(respondents), QStringLiteral("--seed"), QString::number(seed)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    };

    // How long a whole download of such a backlog takes here, so the kills fall across all of it.
    file(6, 15, 1);
    // The maps are filled before downloading, because a download removes the files it stores. They
    // collect every session ever filed, for the checks below.
    QMap<QString, Filed> responses = waiting(QStringLiteral("Responses"));
    QMap<QString, Filed> complements = waiting(QStringLiteral("Complements"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(cli({QStringLiteral("download")}).code, 0);
    // At least 50 ms, so the random wait below is never drawn from a range of zero.
    const qint64 whole = std::max<qint64>(clock.elapsed(), 50);

    // A fixed seed repeats the same kill delays on every run, and the trace names it for each
    // trial.
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    constexpr int kTrials = 32;
    int killedMidway = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(QStringLiteral("seed %1, trial %2").arg(seed).arg(trial).toStdString());
        file(3, 15, 100 + trial);
        // New session files are added to the cumulative maps. Keys that are already present are
        // overwritten with what is still filed.
        for (auto [kind, map] : {std::pair{QStringLiteral("Responses"), &responses},
                                 std::pair{QStringLiteral("Complements"), &complements}}) {
            const QMap<QString, Filed> now = waiting(kind);
            for (auto it = now.begin(); it != now.end(); ++it)
                map->insert(it.key(), it.value());
        }
        QProcess p;
        p.start(QStringLiteral(QUILLON_CLI), {QStringLiteral("download")});
        ASSERT_TRUE(p.waitForStarted(10000));
        // The wait is uniform between 0 and 1.2 times the timed download. For example, with 500 ms
        // it lies between 0 and 600 ms, so some runs finish and most are cut off.
        const int wait = int(std::uniform_int_distribution<qint64>(0, whole * 6 / 5)(random));
        const bool finished = p.waitForFinished(wait);
        if (!finished) {
            p.kill();
            p.waitForFinished(10000);
            ++killedMidway;
        }

        // The connection is made only after the process has ended or been killed, and is closed at
        // the end of the trial.
        Check check(home());
        const QMap<QString, Filed> left = waiting(QStringLiteral("Responses"));
        const QMap<QString, Filed> leftComplements = waiting(QStringLiteral("Complements"));
        qlonglong expected = 0;
        for (auto it = responses.begin(); it != responses.end(); ++it) {
            const SqlParams key{{QStringLiteral("s"), it.key()}};
            // The latest successful import of this Responses session, or 0 if there is none.
            const qlonglong import = check.scalar(
                QStringLiteral("SELECT MAX(RecId) FROM ImportedSessions WHERE SessionId = :s AND DataKind = "
                               "'Responses' AND Failed = 0"),
                key);
            // A session that was never stored must still be filed on the service.
            if (import == 0) {
                EXPECT_TRUE(left.contains(it.key()))
                    << "session " << it.key().toStdString() << " was deleted on the service without being stored";
                continue;
            }
            // Only sessions stored whole count toward the expected total of stored answers.
            expected += it.value().records;
            // all of the session's answers, under the respondents it was given
            EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM RespondentLinks WHERE ImportId = :i"),
                                   {{QStringLiteral("i"), import}}),
                      it.value().respondents)
                << it.key().toStdString();
            EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses WHERE Respondent IN (SELECT "
                                                  "Respondent FROM RespondentLinks WHERE ImportId = :i)"),
                                   {{QStringLiteral("i"), import}}),
                      it.value().records)
                << it.key().toStdString();
        }
        // The total must equal the sum over stored sessions, so no answers of a half-stored
        // session remain.
        EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")), expected)
            << "answers stored beside whole sessions";
        // A complements file that left the service must have exactly one successful import,
        // neither lost nor stored twice.
        for (auto it = complements.begin(); it != complements.end(); ++it) {
            if (leftComplements.contains(it.key()))
                continue;
            EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM ImportedSessions WHERE SessionId = :s AND "
                                                  "DataKind = 'Complements' AND Failed = 0"),
                                   {{QStringLiteral("s"), it.key()}}),
                      1)
                << "complements of session " << it.key().toStdString() << " deleted without being stored";
        }
        // Stops at the first failing trial so its state is not buried under later trials.
        if (HasFailure())
            break;
    }
    // More than 10 of the 32 runs must have been killed before finishing, or the test proved
    // little.
    EXPECT_GT(killedMidway, kTrials / 3) << "the kills must fall inside the downloads";

    // a clean download stores what is left; every respondent then is stored exactly once
    const Run r = cli({QStringLiteral("download")});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(waiting(QStringLiteral("Responses")).isEmpty());
    EXPECT_TRUE(waiting(QStringLiteral("Complements")).isEmpty());
    int answers = 0, respondents = 0, notes = 0;
    for (const Filed& f : responses) {
        answers += f.records;
        respondents += f.respondents;
    }
    for (const Filed& f : complements)
        notes += f.records;
    Check check(home());
    EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")), answers);
    EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")), respondents);
    // With the distinct count equal to the number of respondents, the largest Id equal to that
    // number means Ids are numbered without gaps.
    EXPECT_EQ(check.scalar(QStringLiteral("SELECT MAX(Respondent) FROM Responses")), respondents);
    EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM Complements")), notes);
    // Killed runs must not leave imports marked as failed once the clean run has finished.
    EXPECT_EQ(check.scalar(QStringLiteral("SELECT COUNT(*) FROM ImportedSessions WHERE Failed > 0")), 0);
}

} // namespace
