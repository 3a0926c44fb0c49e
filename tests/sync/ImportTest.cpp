/*
 * Tests the import of collected replies from start to finish. A fake service answers the download
 * request with XML built by sessionXml, download() runs the Synchronizer, and each test then reads
 * back the Responses, Complements, Operators and ImportedSessions tables, the sync log, the
 * recorded messages and the delete requests the importer sent. openWithSurvey must run first so
 * the questions and operators that imported records refer to exist. Other tests feed
 * ImportPendingFiles files from the data folder, run ImportRecords from two threads on one
 * database, and check SyncLog's size cap.
 */
#include "Database.h"
#include "SyncFixture.h"
#include "UProcess.h"

#include <QDir>
#include <QSqlQuery>
#include <thread>

using namespace quillon;
using namespace quillon::test;

namespace {

// One device session of a reply, as the service sends it.
struct SessionSpec
{
    QByteArray id;
    QByteArray op;
    QList<QList<QByteArray>> responses;   // respondent, question, choice, answer
    QList<QList<QByteArray>> complements; // respondent, question, answer
    QByteArray location = "Centro";
};

// Builds one <Session> element by plain concatenation with no escaping, so a test can put any
// bytes into a field, such as a 51-character answer or a 51-character operator name.
QByteArray sessionXml(const SessionSpec& s)
{
    QByteArray x = "<Session";
    // A null id leaves the Id attribute out entirely, which the "session without Id" case relies
    // on.
    if (!s.id.isNull())
        x += " Id=\"" + s.id + "\"";
    // The serial is always SN followed by the id, e.g. SN17, which the first test reads back from
    // Operators.Serial. The trailing space in Manufacturer is why the expected operator log has
    // two spaces after Acme.
    x += " SerialNumber=\"SN" + s.id +
         "\" Manufacturer=\"Acme \" Device_Model=\"T1\" Android_Version=\"13\" "
         "Android_Id=\"a1b2\" Account=\"ana@x\"";
    // Operator and Location go in together. A session with a null op carries neither, and the
    // first test expects no operator row for such a session.
    if (!s.op.isNull())
        x += " Operator=\"" + s.op + "\" Location=\"" + s.location + "\"";
    x += ">";
    // QList::value gives an empty QByteArray for a missing index, so a short row writes empty
    // elements rather than failing.
    for (const auto& r : s.responses)
        x += "<Responses><Respondent>" + r.value(0) + "</Respondent><Question>" + r.value(1) + "</Question><Choice>" +
             r.value(2) + "</Choice><Answer>" + r.value(3) + "</Answer></Responses>";
    for (const auto& c : s.complements)
        x += "<Complements><Respondent>" + c.value(0) + "</Respondent><Question>" + c.value(1) + "</Question><Answer>" +
             c.value(2) + "</Answer></Complements>";
    return x + "</Session>";
}

class ImportTest : public SyncTest
{
protected:
    // A survey with three questions (RecIds 1 to 3) and two operators.
    TData& openWithSurvey()
    {
        TData& d = openSync();
        newSurvey(QStringLiteral("S"));
        newQuestion(QStringLiteral("Q1"));
        newQuestion(QStringLiteral("Q2"));
        newQuestion(QStringLiteral("Q3"));
        // The session names op2 but this row is stored as OP2, and the first test counts three
        // operators afterwards, so the import matches the name regardless of case. op1 has target
        // 0 and the log 'old'; OP2 has target 3.
        d.Conn.exec(QStringLiteral("INSERT INTO Operators ([User], [Target], [Log]) VALUES ('op1', 0, 'old'), "
                                   "('OP2', 3, NULL)"));
        // The dataset is refreshed so it sees the rows inserted by raw SQL.
        d.TOperators.refresh();
        return d;
    }
    // The service: the download gets `reply`, a delete gets an answer naming its file (or an
    // error when `refuseDeletes`).
    void serve(const QByteArray& reply)
    {
        // Every request gets HTTP 200. A body naming the Responses request gets the download
        // reply, and any other request is treated as a delete. reply is captured by value, so a
        // later serve() swaps it.
        server.handler = [this, reply](const HttpRequest& r) {
            if (r.body.contains("<Request>Responses</Request>"))
                return HttpAnswer{200, "OK", "text/xml", reply, 0};
            // refuseDeletes is read when each request arrives, so a test can flip it between
            // downloads without calling serve again.
            if (refuseDeletes)
                return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<Error>busy</Error>"), 0};
            return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>x</DataFile>"), 0};
        };
    }
    void download()
    {
        Synchronizer& s = syncer();
        // RunDownload runs between hold and release, and waitForJobs then waits for the queued
        // jobs. This way the checks after download() see the stored rows and the deletes that were
        // sent.
        s.hold();
        s.RunDownload();
        s.release();
        s.waitForJobs();
    }
    QStringList deletes() const
    {
        QStringList out;
        for (const HttpRequest& r : server.requests) {
            // Takes the text between DataFile=" and the next quote; 10 is the length of
            // DataFile=". Only requests carrying that attribute, the deletes, are collected.
            const int at = r.body.indexOf("DataFile=\"");
            if (at >= 0)
                out << QString::fromUtf8(r.body.mid(at + 10, r.body.indexOf('"', at + 10) - at - 10));
        }
        return out;
    }
    QList<int> column(const QString& sql)
    {
        QList<int> out;
        // Collects the first column of every row as an int, e.g. the Respondent numbers in RecId
        // order.
        QSqlQuery q = data->Conn.query(sql);
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    QString opValue(const QString& user, const QString& col)
    {
        // The column name cannot be bound, so it goes in through %1; the user is bound as :u.
        return data->Conn.scalar(QStringLiteral("SELECT [%1] FROM Operators WHERE [User] = :u").arg(col), {{"u", user}})
            .toString();
    }
    bool refuseDeletes = false;
};

TEST_F(ImportTest, ADownloadNumbersRespondentsMapsComplementsAndKeepsTheOperatorsLog)
{
    openWithSurvey();
    // TotalBytes 2048 is expected to appear in the log as 2.0 kB, that is 2048 / 1024.
    QByteArray reply = "<DataFile>Responses</DataFile><TotalBytes>2048</TotalBytes>";
    reply += sessionXml({"17",
                         "op1",
                         {{"5", "1", "0", "a"}, {"5", "2", "0", "b"}, {"7", "1", "0", "c"}, {"5", "1", "0", "   "}},
                         {{"5", "3", "first five"}, {"7", "3", "seven"}, {"5", "3", "  "}}});
    reply += sessionXml({"18", "op2", {{"1", "1", "0", "x"}, {"1", "2", "0", "y"}, {"2", "1", "0", "z"}}, {}});
    reply += sessionXml({"19", "newop", {{"3", "1", "0", "n"}}, {}, "Norte"});
    reply += sessionXml({"20", QByteArray(), {{"4", "1", "0", "anon"}}, {}});
    serve(ServiceReplyXml(reply));
    download();

    // Session 17's device respondents 5, 5, 7, 5 become 1, 1, 2, 3: the second device 5 record for
    // question 1 gets a new number. Session 18's 1, 1, 2 become 4, 4, 5, session 19's 3 becomes 6
    // and session 20's 4 becomes 7.
    EXPECT_EQ(column(QStringLiteral("SELECT Respondent FROM Responses ORDER BY RecId")),
              (QList<int>{1, 1, 2, 3, 4, 4, 5, 6, 7}));
    // RecId 4 is session 17's fourth record, whose answer is three spaces.
    EXPECT_TRUE(data->Conn.scalar(QStringLiteral("SELECT Answer FROM Responses WHERE RecId = 4")).isNull())
        << "an answer of spaces is stored as NULL";
    // device 5 has two numbers; its complement goes to the first
    EXPECT_EQ(column(QStringLiteral("SELECT Respondent FROM Complements ORDER BY RecId")), (QList<int>{1, 2}));
    // Session 17's blank complement leaves no Complements row, yet raises no message either.
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();

    // operators: updated, appended, untouched
    EXPECT_EQ(opValue(QStringLiteral("op1"), QStringLiteral("Location")), QStringLiteral("Centro"));
    // SN17 is the serial of session 17, op1's latest session.
    EXPECT_EQ(opValue(QStringLiteral("op1"), QStringLiteral("Serial")), QStringLiteral("SN17"));
    // op1's old log is replaced. "Goals: 3 / 0" counts the respondent numbers 1 to 3 that op1's
    // session got, against op1's target of 0.
    EXPECT_EQ(opValue(QStringLiteral("op1"), QStringLiteral("Log")),
              QStringLiteral("Acme  T1 Android 13 [a1b2] ana@x\r\nGoals: 3 / 0"));
    EXPECT_FALSE(opValue(QStringLiteral("op1"), QStringLiteral("LastSync")).isEmpty());
    // OP2 got respondents 4 and 5 against a target of 3, which gives 2 / 3 here and 66.7% in the
    // log below.
    EXPECT_TRUE(opValue(QStringLiteral("OP2"), QStringLiteral("Log")).endsWith(QLatin1String("\r\nGoals: 2 / 3")));
    EXPECT_EQ(opValue(QStringLiteral("newop"), QStringLiteral("Location")), QStringLiteral("Norte"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Operators")), 3) << "no operator for a session without one";

    const QString text = log.text();
    // Session 17 carries 4 responses and 3 complements, so [17] op1 appears once with each count.
    EXPECT_TRUE(text.contains(QLatin1String("     Quillon WS version 2.1: Responses (2.0 kB)\r\n          [17] op1: "
                                            "4 records \r\n          [18] op2: 3 records ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("\r\n          [17] op1: 3 records \r\n")));
    // Only OP2's progress line is expected. op1's target of 0 gives no "Target accomplished" line,
    // as the checks just below confirm.
    EXPECT_TRUE(text.contains(QLatin1String("> Processing collected data by op2...\r\n     Responses 100%\r\n   "
                                            "Target accomplished 66.7%\r\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Responses 33%"))) << "only the last progress state stays";
    EXPECT_FALSE(text.contains(QLatin1String("Target accomplished 0")));
    EXPECT_EQ(text.count(QLatin1String("Target accomplished")), 1);
    // jobs in start order: all responses, then all complements; each delete after its import
    EXPECT_EQ(deletes(), (QStringList{"Responses_17.xml", "Responses_18.xml", "Responses_19.xml", "Responses_20.xml",
                                      "Complements_17.xml"}));
    EXPECT_FALSE(text.contains(QLatin1String("s3cret-pw")));
}

// Session 30 holds one good record, one naming question 999, which was never created, and one
// answer of 51 characters. Session 31 is all good.
TEST_F(ImportTest, ARefusedRecordIsShownTheRestStoredAndTheSessionStaysOnTheService)
{
    openWithSurvey();
    // 51 x's, which the test expects to be refused by a CHECK constraint (see messages[1]).
    const QByteArray longAnswer(51, 'x');
    const QByteArray reply = ServiceReplyXml(
        sessionXml({"30",
                    "op1",
                    {{"1", "1", "0", "ok"}, {"1", "999", "0", "no such question"}, {"2", "1", "0", longAnswer}},
                    {}}) +
        sessionXml({"31", "op1", {{"1", "2", "0", "fine"}}, {}}));
    serve(reply);
    refuseDeletes = true; // the delete of session 31 is lost the first time
    download();

    // The two rows stored are 'ok' from session 30 and 'fine' from session 31.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 2);
    EXPECT_EQ(syncer().failures(), 3) << "two refused records and a lost delete";
    syncer().resetFailures();
    // There is one error message per refused record, in record order: question 999 first, then the
    // long answer.
    ASSERT_EQ(messages.size(), 2);
    for (const MessageRequest& m : messages) {
        EXPECT_EQ(m.kind, mtError);
        EXPECT_FALSE(m.text.isEmpty());
    }
    EXPECT_TRUE(messages[0].text.contains(QLatin1String("FOREIGN KEY"), Qt::CaseInsensitive))
        << messages[0].text.toStdString();
    EXPECT_TRUE(
        messages[0].text.startsWith(QLatin1String("Session 30 (Responses), device respondent 1, question 999: ")))
        << messages[0].text.toStdString();
    // Device respondent 2, question 1 is the long answer's record, named in the log as well as in
    // its message.
    EXPECT_TRUE(log.text().contains(QLatin1String("     Session 30 (Responses), device respondent 2, question 1: ")))
        << "the log names each refused record too";
    EXPECT_TRUE(messages[1].text.contains(QLatin1String("CHECK"), Qt::CaseInsensitive))
        << messages[1].text.toStdString();
    EXPECT_EQ(deletes(), QStringList{"Responses_31.xml"}) << "no delete for a session with refused records";
    // The 2 refused records are the question-999 record and the long answer.
    EXPECT_TRUE(log.text().contains(QLatin1String("2 of 3 records were not stored; session 30 stays on the service")))
        << log.text().toStdString();

    // the same reply again: nothing is stored twice; the lost delete is sent again
    server.requests.clear();
    // Messages are cleared, as are the requests just above, so the checks below see only the
    // second download. Lifting refuseDeletes lets session 31's delete go through this time.
    messages.clear();
    refuseDeletes = false;
    download();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 2);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(deletes(), QStringList{"Responses_31.xml"});
    EXPECT_TRUE(log.text().contains(QLatin1String("Session 31 (Responses) was imported before")));
    // ImportedSessions keeps session 30's refused count, 2, from the first run, so the re-run can
    // report it without storing anything again.
    EXPECT_EQ(count(QStringLiteral("SELECT Failed FROM ImportedSessions WHERE SessionId = '30'")), 2);
    // the partly stored session is a failure every time, naming what was refused
    EXPECT_GT(syncer().failures(), 0);
    EXPECT_TRUE(log.text().contains(QLatin1String(
        "Session 30 (Responses) was stored only partly before: 2 of 3 records were refused; it stays on the service")))
        << log.text().toStdString();
    // The log is not cleared between the two runs, and each run names the question-999 record,
    // hence 2.
    EXPECT_EQ(log.text().count(QLatin1String("device respondent 1, question 999")), 2) << log.text().toStdString();
}

TEST_F(ImportTest, BadRepliesStoreNothingAndDeleteNothing)
{
    openWithSurvey();
    // The table counts taken here are compared after every case: no bad reply may store anything.
    const QString before = tableCounts();
    // Each case gives a reply and a line the log must contain. The entity case must be refused at
    // its document type declaration, not expanded. The service error's password word must show as
    // *****, and the session following it must not be stored.
    const struct
    {
        const char* what;
        QByteArray reply;
        const char* line;
    } cases[] = {
        {"not XML", "<html>oops", "not a valid XML document"},
        {"empty", "", "not a valid XML document"},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
         "<Survey WS_VERSION=\"2.1\"><Session Id=\"1\" Operator=\"op1\"><Responses><Question>1</Question>"
         "<Answer>&b;</Answer></Responses></Session></Survey>",
         "document type declaration"},
        {"service error",
         ServiceReplyXml("<Error>Invalid username or password s3cret-pw</Error>" +
                         sessionXml({"5", "op1", {{"1", "1", "0", "a"}}, {}})),
         "     Quillon WS version 2.1: Invalid username or password *****"},
        {"session without Id", ServiceReplyXml(sessionXml({QByteArray(), "op1", {{"1", "1", "0", "a"}}, {}})),
         "Session without Id from op1 skipped: 1 records"},
    };
    for (const auto& c : cases) {
        // Log and requests are cleared per case, and failures are reset after each case, so each
        // case's checks see only its own download.
        log.clear();
        server.requests.clear();
        serve(c.reply);
        download();
        EXPECT_TRUE(log.text().contains(QLatin1String(c.line))) << c.what << ": " << log.text().toStdString();
        // No case, not even the service error that carries the password word, may let it into the
        // log.
        EXPECT_FALSE(log.text().contains(QLatin1String("s3cret-pw"))) << c.what;
        EXPECT_EQ(tableCounts(), before) << c.what;
        EXPECT_TRUE(deletes().isEmpty()) << c.what;
        EXPECT_GT(syncer().failures(), 0) << c.what;
        syncer().resetFailures();
    }
    // op1's log still reads 'old': no bad reply reached the operator update.
    EXPECT_EQ(opValue(QStringLiteral("op1"), QStringLiteral("Log")), QStringLiteral("old"));
}

TEST_F(ImportTest, AReplyWithNothingToReadAddsNoLine)
{
    openWithSurvey();
    // a good reply first, so nothing of it may linger into the next one
    serve(ServiceReplyXml(sessionXml({"50", "op1", {{"1", "1", "0", "a"}}, {}})));
    download();
    // Neither a bare <Survey/> nor an unknown root names a data file, so the log is expected to
    // hold only the three opening lines.
    for (const QByteArray& bare : {QByteArray("<Survey/>"), QByteArray("<Other><Unknown>1</Unknown></Other>")}) {
        log.clear();
        serve(bare);
        download();
        EXPECT_EQ(log.lines(), (QStringList{"> Ready to download collected responses by mobile devices...", "",
                                            "> Requesting collected responses..."}))
            << bare.toStdString();
    }
    // Only session 50's record from the first download is stored.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 1);
    // A reply with nothing to read does not count as a failure.
    EXPECT_EQ(syncer().failures(), 0);
}

TEST_F(ImportTest, ASyncStampThatDoesNotParseIsReportedBeforeTheReplysLine)
{
    openWithSurvey();
    // The SyncStamp must parse as a date and time; 'yesterday' does not.
    serve("<Survey WS_VERSION=\"2.1\"><DataFile>Responses</DataFile><SyncStamp>yesterday</SyncStamp></Survey>");
    download();
    // After the three opening lines, the stamp's error comes first, then the reply's header line.
    // That line ends with a space and no size, since this reply has no TotalBytes.
    EXPECT_EQ(log.lines().mid(3),
              (QStringList{"'yesterday' is not a valid date and time", "     Quillon WS version 2.1: Responses "}));
    // The unreadable stamp is the only failure.
    EXPECT_EQ(syncer().failures(), 1);
}

TEST_F(ImportTest, ASessionWhoseOperatorCannotBeStoredIsReportedAndTheOthersGoOn)
{
    openWithSurvey();
    QByteArray longSerial = sessionXml({"40", "op1", {{"1", "1", "0", "a"}}, {}});
    longSerial.replace("SerialNumber=\"SN40\"", "SerialNumber=\"0123456789ABCDEFGHIJ\""); // longer than Serial's 15
    // An operator name of 51 o's. Session 41 is expected to be named in the log by that operator.
    const QByteArray longOperator = sessionXml({"41", QByteArray(51, 'o'), {{"1", "1", "0", "b"}}, {}});
    const QByteArray fine = sessionXml({"42", "op1", {{"1", "1", "0", "c"}}, {{"1", "3", "note"}}});
    serve(ServiceReplyXml(longSerial + longOperator + fine));
    download();
    // Only session 42's 'c' and its one complement are stored. Sessions 40 and 41 get no rows and
    // no deletes.
    EXPECT_EQ(data->Conn.scalar(QStringLiteral("SELECT Answer FROM Responses")).toString(), QStringLiteral("c"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Complements")), 1);
    EXPECT_EQ(deletes(), (QStringList{"Responses_42.xml", "Complements_42.xml"}));
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QLatin1String("Session 40 from op1 not imported: its operator could not be stored")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Session 41 from ooo"))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1String("not imported")), 2) << "each refused session is named once";
    EXPECT_EQ(syncer().failures(), 2);
    // After the refused operator writes, the operators dataset is back in browse state rather than
    // left in an edit.
    EXPECT_EQ(data->TOperators.state(), Dataset::dsBrowse);
}

TEST_F(ImportTest, StartUpImportStoresTheFilesAndKeepsABrokenOne)
{
    openWithSurvey();
    const QString folder = dataFolder() + QLatin1Char('/');
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A row with respondent 41 is already stored, so the file's new numbers must start above it.
    data->Conn.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question) VALUES (41, 1)"));
    // Device respondent 2 appears twice, the second time nested inside <y>, and becomes 42 both
    // times. Device 8 becomes 43, and its complement in the other file follows it to 43. Records
    // are found at any depth of the document.
    write(folder + QStringLiteral("Responses.xml"),
          "<x><Responses><Respondent>2</Respondent><Question>1</Question><Answer>a</Answer></Responses>"
          "<y><Responses><Respondent>2</Respondent><Question>2</Question></Responses></y>"
          "<Responses><Respondent>8</Respondent><Question>1</Question></Responses></x>");
    write(folder + QStringLiteral("Complements.xml"),
          "<Complements><Respondent>8</Respondent><Question>3</Question><Answer>c</Answer></Complements>");
    Synchronizer& s = syncer();
    s.ImportPendingFiles();
    // In RecId order: the row stored beforehand, then the file's 42, 42 and 43.
    EXPECT_EQ(column(QStringLiteral("SELECT Respondent FROM Responses ORDER BY RecId")), (QList<int>{41, 42, 42, 43}));
    EXPECT_EQ(column(QStringLiteral("SELECT Respondent FROM Complements")), QList<int>{43});
    // Imported files are removed from the folder.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Responses.xml")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Complements.xml")));
    EXPECT_EQ(log.lines(),
              (QStringList{"> Processing collected data...", "", "   Responses 100%", "   Complements 100%", ""}))
        << log.text().toStdString();
    EXPECT_TRUE(server.requests.isEmpty()) << "the start-up import asks the service for nothing";

    // a file that does not parse is kept under another name and reported; nothing is stored
    write(folder + QStringLiteral("Responses.xml"), "<Responses><Respondent>1</Respondent>");
    // The file just written lacks its closing tags, so it does not parse.
    log.clear();
    const QString before = tableCounts();
    s.ImportPendingFiles();
    EXPECT_EQ(tableCounts(), before);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Responses.xml")));
    // The broken file is kept under its name plus .bad- and a suffix, matched here by wildcard.
    // Exactly one such copy must exist, and the log must name it.
    const QStringList kept = QDir(folder).entryList({QStringLiteral("Responses.xml.bad-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(log.text().contains(QLatin1String("not a valid XML document"))) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(kept.first()));
}

// Two importers at once on one database file: every respondent number is given once.
TEST_F(ImportTest, TwoImportsAtOnceNeverShareARespondentNumber)
{
    openWithSurvey();
    const QString path = appState().DbDatabase;
    // Each importer numbers the device respondents 1 to 300 within its own session.
    constexpr int kRespondents = 300;
    // Each thread opens its own named connection to the same database and runs the dialect's
    // connection setup before importing.
    const auto importer = [&](int n, QList<int>* numbers, QString* error) {
        Database db(QStringLiteral("importer%1").arg(n));
        db.setConnectionString(data->Conn.connectionString());
        db.connect();
        for (const QString& s : db.dialect().connectionSetup())
            db.exec(s);
        RecordList records;
        for (int r = 1; r <= kRespondents; ++r)
            records.add(r, 1, 0, u"a");
        ImportOptions o;
        o.dataKind = QStringLiteral("Responses");
        o.key.sessionId = QStringLiteral("s%1").arg(n);
        // The key is the session id, s1 or s2, together with a digest over it and the records, so
        // the two imports are separate sessions.
        o.key.digest = SessionDigest({o.key.sessionId}, records);
        const ImportOutcome out = ImportRecords(db, records, o);
        *error = out.error;
        // the numbers given, as the session's respondent links keep them
        QSqlQuery links =
            db.query(QStringLiteral("SELECT L.Respondent FROM RespondentLinks L, ImportedSessions I WHERE "
                                    "L.ImportId = I.RecId AND I.SessionId = :s"),
                     {{QStringLiteral("s"), o.key.sessionId}});
        // RespondentLinks joined to this session's ImportedSessions row give the numbers this
        // import handed out.
        while (links.next())
            numbers->append(links.value(0).toInt());
        // The query is finished before the connection is closed.
        links.finish();
        db.disconnect();
    };
    QList<int> a, b;
    QString ea, eb;
    std::thread t1(importer, 1, &a, &ea);
    std::thread t2(importer, 2, &b, &eb);
    t1.join();
    t2.join();
    Q_UNUSED(path);
    ASSERT_TRUE(ea.isEmpty()) << ea.toStdString();
    ASSERT_TRUE(eb.isEmpty()) << eb.toStdString();
    ASSERT_EQ(a.size(), kRespondents);
    ASSERT_EQ(b.size(), kRespondents);
    // 600 distinct numbers across both lists means no number was given twice.
    QSet<int> all(a.begin(), a.end());
    all.unite(QSet<int>(b.begin(), b.end()));
    EXPECT_EQ(all.size(), 2 * kRespondents);
    // The stored Responses show the same 600 distinct respondents.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")), 2 * kRespondents);
}

TEST(SyncLogLimit, TheOldestLinesGoFirst)
{
    SyncLog log;
    for (int i = 0; i < 1000; ++i)
        log.add(QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0'))); // 9 characters + 2 for the break
    // The text is capped at 8192 characters and loses whole oldest lines. 8192 / 11 = 744 lines
    // fit in 8184 characters, so the size stays above 8192 - 11.
    EXPECT_LE(log.text().size(), 8192);
    EXPECT_GT(log.text().size(), 8192 - 11);
    EXPECT_EQ(log.lines().last(), QStringLiteral("line 0999"));
    EXPECT_EQ(log.lines().first(), QStringLiteral("line %1").arg(1000 - 8192 / 11, 4, 10, QLatin1Char('0')));
    // A text with an inner line break is stored as two lines.
    log.add(QStringLiteral("two\r\nlines"));
    EXPECT_EQ(log.lines().mid(log.lines().size() - 2), (QStringList{"two", "lines"}));
}

} // namespace
