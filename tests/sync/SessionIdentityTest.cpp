// Sessions are recognised by what they are, respondent links outlive the exchange that made them,
// and a session that cannot be taken is reported and kept on the service.
#include "Database.h"
#include "SyncFixture.h"
#include "UProcess.h"

#include <QDir>
#include <QSqlQuery>

using namespace quillon;
using namespace quillon::test;

namespace {

// One record for session(). The answer bytes go into the XML as they are, so they may carry
// entities or markup.
struct Rec
{
    int respondent;
    int question;
    QByteArray answer;
};

// Builds one Session element with fixed SerialNumber and Location. Responses get Choice 0 and
// complements get no Choice. The Id is inserted verbatim, so "a&amp;b" reads as the Id a&b.
QByteArray session(const QByteArray& id, const QList<Rec>& responses, const QList<Rec>& complements = {},
                   const QByteArray& op = "op1")
{
    QByteArray x = "<Session Id=\"" + id + "\" SerialNumber=\"SN1\" Operator=\"" + op + "\" Location=\"L\">";
    for (const Rec& r : responses)
        x += "<Responses><Respondent>" + QByteArray::number(r.respondent) + "</Respondent><Question>" +
             QByteArray::number(r.question) + "</Question><Choice>0</Choice><Answer>" + r.answer +
             "</Answer></Responses>";
    for (const Rec& c : complements)
        x += "<Complements><Respondent>" + QByteArray::number(c.respondent) + "</Respondent><Question>" +
             QByteArray::number(c.question) + "</Question><Answer>" + c.answer + "</Answer></Complements>";
    return x + "</Session>";
}

class SessionIdentityTest : public SyncTest
{
protected:
    // The survey gets three questions, Q1 to Q3, for the records to refer to.
    void SetUp() override
    {
        SyncTest::SetUp();
        openSync();
        newSurvey(QStringLiteral("S"));
        for (int i = 1; i <= 3; ++i)
            newQuestion(QStringLiteral("Q%1").arg(i));
        // The handler reads reply at call time, so download sets it before each run. Requests
        // whose body asks for Responses get reply; every other request gets a reply holding only a
        // DataFile.
        server.handler = [this](const HttpRequest& r) {
            if (r.body.contains("<Request>Responses</Request>"))
                return HttpAnswer{200, "OK", "text/xml", reply, 0};
            return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>x</DataFile>"), 0};
        };
    }
    // One exchange; the deletes it sent.
    QStringList download(const QByteArray& sessions)
    {
        reply = ServiceReplyXml(sessions);
        // Only this exchange's requests are scanned afterwards.
        server.requests.clear();
        Synchronizer& s = syncer();
        // Failures are reset first, so failures() counts this exchange alone.
        s.resetFailures();
        s.hold();
        s.RunDownload();
        s.release();
        // The download runs between hold and release, then the jobs are waited for, so the checks
        // that follow see the exchange's outcome.
        s.waitForJobs();
        QStringList out;
        for (const HttpRequest& r : server.requests) {
            // 10 is the length of DataFile=". For a body with DataFile="Responses_1.xml", the text
            // from at + 10 up to the next quote gives Responses_1.xml.
            const int at = r.body.indexOf("DataFile=\"");
            if (at >= 0)
                out << QString::fromUtf8(r.body.mid(at + 10, r.body.indexOf('"', at + 10) - at - 10));
        }
        return out;
    }
    // Cells are joined with '|', so a row reads like "1|five"; a NULL cell shows as empty text.
    QStringList rows(const QString& sql)
    {
        QStringList out;
        QSqlQuery q = data->Conn.query(sql);
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << q.value(i).toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    int failures() { return syncer().failures(); }

    QByteArray reply;
};

} // namespace

TEST_F(SessionIdentityTest, SessionsAreKnownByServiceAccountAndContentNotByTheirId)
{
    // Ana's first download: sessions 1 and 2 store 2 + 1 = 3 responses and send one delete each.
    const QByteArray anaSessions = session("1", {{1, 1, "a1"}, {2, 1, "a2"}}) + session("2", {{1, 2, "a3"}});
    EXPECT_EQ(download(anaSessions), (QStringList{"Responses_1.xml", "Responses_2.xml"}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 3);

    // Each row: who asks, what the service sends, what must be stored after it, the deletes sent.
    const struct
    {
        const char* what;
        const char* user;
        const char* endpointPath; // appended to the service's address: another service
        QByteArray sessions;
        int responsesAfter;
        QStringList deletes;
        bool importedBefore;
    } steps[] = {
        {"a second account numbers its sessions from 1 too",
         "bia",
         "",
         session("1", {{1, 1, "b1"}, {2, 1, "b2"}}) + session("2", {{1, 2, "b3"}}),
         6,
         {"Responses_1.xml", "Responses_2.xml"},
         false},
        {"the same bytes again are not stored again, their deletes are sent again",
         "bia",
         "",
         session("1", {{1, 1, "b1"}, {2, 1, "b2"}}) + session("2", {{1, 2, "b3"}}),
         6,
         {"Responses_1.xml", "Responses_2.xml"},
         true},
        {"a service that was reset starts again from 1 with new answers",
         "ana",
         "",
         session("1", {{1, 1, "new"}}),
         7,
         {"Responses_1.xml"},
         false},
        {"the first account's first session, sent by another service",
         "ana",
         "?moved",
         session("1", {{1, 1, "a1"}, {2, 1, "a2"}}),
         9,
         {"Responses_1.xml"},
         false},
    };
    // The base address is saved, and each step appends its path to it.
    const QString base = appState().WebEndpoint;
    for (const auto& step : steps) {
        appState().WebUsername = QString::fromLatin1(step.user);
        appState().WebEndpoint = base + QString::fromLatin1(step.endpointPath);
        log.clear();
        // Deletes are expected even when the content was stored before, as in the second step.
        EXPECT_EQ(download(step.sessions), step.deletes) << step.what;
        // The stored count runs 3 → 6 → 6 → 7 → 9. Bia's sessions add 3, her repeat adds none, and
        // Ana's reset service adds 1 under an Id she already used. The same bytes as Ana's first
        // session add 2 again, because another endpoint is a different service.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), step.responsesAfter) << step.what;
        EXPECT_EQ(log.text().contains(QLatin1String("was imported before")), step.importedBefore)
            << step.what << log.text().toStdString();
        EXPECT_EQ(failures(), 0) << step.what << log.text().toStdString();
    }
}

TEST_F(SessionIdentityTest, ComplementsFindTheirRespondentsInALaterExchangeAndWaitWhenTheyCannot)
{
    // the responses come first; the complements job of that exchange never ran (a stop, a crash)
    EXPECT_EQ(download(session("60", {{5, 1, "a"}, {5, 2, "b"}, {7, 1, "c"}})), QStringList{"Responses_60.xml"});
    // With the synchronizer gone, a later exchange can match respondents only through what the
    // database holds.
    sync.reset(); // the window was closed: nothing of the exchange is left in memory

    // a complement whose respondent no stored responses name: nothing of the session is stored,
    // it stays on the service, and the failure names it
    EXPECT_TRUE(download(session("60", {}, {{5, 3, "five"}, {9, 3, "nobody"}})).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Complements")), 0);
    EXPECT_EQ(failures(), 1);
    EXPECT_TRUE(log.text().contains(
        QLatin1String("Session 60 (Complements), device respondent 9, question 3: no stored responses")))
        << log.text().toStdString();

    // the complements as the device sent them: each finds the number its respondent was given
    EXPECT_EQ(download(session("60", {}, {{5, 3, "five"}, {7, 3, "seven"}, {5, 2, "  "}})),
              QStringList{"Complements_60.xml"});
    EXPECT_EQ(rows(QStringLiteral("SELECT Respondent, Answer FROM Complements ORDER BY RecId")),
              (QStringList{"1|five", "2|seven"}));
    EXPECT_EQ(failures(), 0);

    // complements of another account's session 60 do not meet these respondents
    appState().WebUsername = QStringLiteral("bia");
    // Bia's session 60 does not reach Ana's respondents, so respondent 5 is not found and nothing
    // is added.
    EXPECT_TRUE(download(session("60", {}, {{5, 3, "other"}})).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Complements")), 2);
    EXPECT_EQ(failures(), 1);
}

TEST_F(SessionIdentityTest, SessionIdsAreComparedExactlyAndOnlyPlainOnesAreTaken)
{
    const QByteArray sessions = session("ab", {{1, 1, "lower"}}) + session("AB", {{1, 1, "upper"}}) +
                                // two sessions with one Id in one reply, each with answers of its own
                                session("7", {{1, 1, "first"}}) + session("7", {{1, 1, "second"}}) +
                                session("../../x", {{1, 1, "path"}}) + session("ab ", {{1, 1, "blank"}}) +
                                session("a&amp;b", {{1, 1, "amp"}});
    const QStringList deletes = download(sessions);
    // "ab" and "AB" are different sessions, and both sessions with Id 7 are stored, each with its
    // own delete. The three Ids that are not plain get no delete.
    EXPECT_EQ(deletes, (QStringList{"Responses_ab.xml", "Responses_AB.xml", "Responses_7.xml", "Responses_7.xml"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT Answer FROM Responses ORDER BY RecId")),
              (QStringList{"lower", "upper", "first", "second"}));
    EXPECT_EQ(failures(), 3);
    // The Id a&amp;b is named in the message as decoded, a&b.
    for (const char* id : {"../../x", "ab ", "a&b"})
        EXPECT_TRUE(log.text().contains(QStringLiteral("the Id \"%1\" is not a plain name").arg(QLatin1String(id))))
            << id << log.text().toStdString();
    // No request names a file built from a refused Id.
    for (const HttpRequest& r : server.requests)
        EXPECT_FALSE(r.body.contains("x.xml") || r.body.contains("amp;b")) << r.body.toStdString();
}

TEST_F(SessionIdentityTest, AnImportedBeforeRecordingFromTheFirstLayoutIsKeptAndNeverTakenForANewSession)
{
    // a database of the first layout: sessions known by Id and kind alone
    data->Conn.exec(QStringLiteral("DROP TABLE ImportedSessions"));
    // The first layout has no endpoint, user or digest columns, and it is keyed by SessionId and
    // DataKind only.
    data->Conn.exec(QStringLiteral(
        "CREATE TABLE ImportedSessions ( SessionId VARCHAR(100) NOT NULL, DataKind VARCHAR(12) NOT NULL, Records INT "
        "NOT NULL DEFAULT 0, Failed INT NOT NULL DEFAULT 0, ImportDate DATETIME NULL, CONSTRAINT PK_ImportedSessions "
        "PRIMARY KEY ( SessionId, DataKind ) )"));
    data->Conn.exec(QStringLiteral("INSERT INTO ImportedSessions VALUES ('1', 'Responses', 4, 0, '2026-01-02 "
                                   "03:04:05.000'), ('2', 'Responses', 3, 1, NULL)"));
    sync.reset();
    data.reset();
    openSync();
    // On reopening, the old rows are kept with Endpoint, WebUser and Digest empty, and their other
    // values are carried over; no ImportedSessions_Legacy table is left behind.
    EXPECT_EQ(rows(QStringLiteral("SELECT Endpoint, WebUser, SessionId, DataKind, Digest, Records, Failed, "
                                  "ImportDate FROM ImportedSessions ORDER BY SessionId")),
              (QStringList{"||1|Responses||4|0|2026-01-02 03:04:05.000", "||2|Responses||3|1|"}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ImportedSessions_Legacy'")), 0);

    // session 1 of this account is not the one the old table recorded
    EXPECT_EQ(download(session("1", {{1, 1, "a"}})), QStringList{"Responses_1.xml"});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 1);

    // opening again finds the present layout and leaves it be
    sync.reset();
    data.reset();
    openSync();
    // Two carried-over rows plus the new one; reopening neither copies nor drops rows.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ImportedSessions")), 3);
}

TEST_F(SessionIdentityTest, StartUpFilesKeepTheirComplementsUntilTheirResponsesAreStoredAndAreStoredOnce)
{
    const QString folder = dataFolder() + QLatin1Char('/');
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QByteArray responses = "<x><Responses><Respondent>3</Respondent><Question>1</Question><Answer>a</Answer>"
                                 "</Responses></x>";
    const QByteArray complements =
        "<x><Complements><Respondent>3</Respondent><Question>2</Question><Answer>c</Answer></Complements></x>";
    const QString responsesPath = folder + QStringLiteral("Responses.xml");
    const QString complementsPath = folder + QStringLiteral("Complements.xml");

    // responses that do not parse: kept aside; their complements stay where they are, unread
    write(responsesPath, "<x><Responses>");
    write(complementsPath, complements);
    syncer().ImportPendingFiles();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Complements")), 0);
    EXPECT_TRUE(QFile::exists(complementsPath));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("Responses.xml.bad-*")}).size(), 1);

    // responses whose transaction fails: both files stay as they are
    write(responsesPath, responses);
    // With the table renamed, storing the responses fails; it is renamed back right after the run.
    data->Conn.exec(QStringLiteral("ALTER TABLE Responses RENAME TO Responses_Away"));
    syncer().ImportPendingFiles();
    data->Conn.exec(QStringLiteral("ALTER TABLE Responses_Away RENAME TO Responses"));
    EXPECT_TRUE(QFile::exists(responsesPath));
    EXPECT_TRUE(QFile::exists(complementsPath));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Complements")), 0);
    EXPECT_GT(failures(), 0);

    // now both are stored, the complement on its respondent
    syncer().resetFailures();
    syncer().ImportPendingFiles();
    // Respondent 3 in the file is stored as respondent 1, the number its response was given.
    EXPECT_EQ(rows(QStringLiteral("SELECT Respondent, Answer FROM Complements")), QStringList{"1|c"});
    EXPECT_FALSE(QFile::exists(responsesPath));
    EXPECT_FALSE(QFile::exists(complementsPath));
    EXPECT_EQ(failures(), 0);

    // the same files again (a stop between the commit and their removal): recognised, not stored twice
    write(responsesPath, responses);
    write(complementsPath, complements);
    log.clear();
    syncer().ImportPendingFiles();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Complements")), 1);
    EXPECT_FALSE(QFile::exists(responsesPath));
    // Both files are recognised as imported before (two messages), the counts stay the same, and
    // the files are removed.
    EXPECT_EQ(log.text().count(QLatin1String("was imported before")), 2) << log.text().toStdString();
}

TEST(CredentialMasking, ThePasswordIsMaskedWhereItStandsNotInsideWords)
{
    // appState is shared, so the password is restored at the end. EXPECT does not stop the loop,
    // so the restore is always reached.
    const QString before = appState().WebPassword;
    const struct
    {
        const char* password;
        const char* text;
        const char* shown;
    } cases[] = {
        {"a", "Invalid user name or password", "Invalid user name or password"},
        {"a", "Password=\"a\" refused", "Password=\"*****\" refused"},
        {"s3cret", "login failed for s3cret.", "login failed for *****."},
        {"s3cret", "<Survey Username=\"ana\" Password=\"x&amp;y\"/>", "<Survey Username=\"ana\" Password=\"*****\"/>"},
        {"s3cret", "<Password>s3cret</Password>", "<Password>*****</Password>"},
        {"s3cret", "password: hunter2, user ana", "password: *****, user ana"},
        {"pass", "passenger pass bypass", "passenger ***** bypass"},
        {"", "password=abc", "password=*****"},
        {"x y", "got x y here", "got ***** here"},
    };
    for (const auto& c : cases) {
        appState().WebPassword = QString::fromUtf8(c.password);
        EXPECT_EQ(Synchronizer::Scrub(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
    }
    appState().WebPassword = before;
}

TEST(SessionDigests, EveryPartOfTheSessionCounts)
{
    RecordList a;
    a.add(1, 2, 3, u"x");
    a.add(4, 5, 6, u"yz");
    const QString base = SessionDigest({QStringLiteral("7"), QStringLiteral("op")}, a);
    // The digest is always 64 characters long, and the same input gives the same digest.
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(SessionDigest({QStringLiteral("7"), QStringLiteral("op")}, a), base);
    // "x","yz" and "xy","z" join to the same text but must digest differently, so where texts
    // split counts. Likewise "7","op" must differ from "7o","p".
    RecordList moved; // the same texts split differently
    moved.add(1, 2, 3, u"xy");
    moved.add(4, 5, 6, u"z");
    RecordList other;
    other.add(1, 2, 3, u"x");
    other.add(4, 5, 7, u"yz");
    EXPECT_NE(SessionDigest({QStringLiteral("7"), QStringLiteral("op")}, moved), base);
    EXPECT_NE(SessionDigest({QStringLiteral("7"), QStringLiteral("op")}, other), base);
    EXPECT_NE(SessionDigest({QStringLiteral("7o"), QStringLiteral("p")}, a), base);
    // An empty list must also digest differently from a filled one with the same attributes.
    EXPECT_NE(SessionDigest({QStringLiteral("7"), QStringLiteral("op")}, RecordList()), base);

    // Letters, digits, '-', '_' and '.' pass. Null, a space, '/', a path with "..", a non-ASCII
    // letter and a 101-character Id are all refused.
    for (const char* good : {"1", "a-b_c.d", "ABC123"})
        EXPECT_TRUE(IsPlainSessionId(QString::fromLatin1(good))) << good;
    for (const QString& bad : {QString(), QStringLiteral("a b"), QStringLiteral("../x"), QStringLiteral("a/b"),
                               QStringLiteral("é"), QString(101, QLatin1Char('1'))})
        EXPECT_FALSE(IsPlainSessionId(bad)) << bad.toStdString();
}
