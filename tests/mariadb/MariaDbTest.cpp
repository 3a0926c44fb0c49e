/*
 * Runs the data module's integration tests against the MariaDB and PostgreSQL servers. A
 * GoogleTest typed suite runs each TYPED_TEST once per engine, and TEST_F cases cover what only
 * one engine does. Each test gets the data module from the fixture's open() and then works it
 * through views, raw SQL, synchronizer downloads, direct imports, worksheet builds and reports.
 * Results are checked with SQL on the same connection. Concurrency tests start std::thread
 * importers, each with its own named Database connection built from the shared connection string.
 * The process-wide worksheet-range and report-stretch settings are put back to zero once their
 * tests end.
 */
#include "../data/DataFixture.h"
#include "../data/RowReaderCheck.h"
#include "../data/SharedDataChecks.h"
#include "../results/ResultsChecks.h"
#include "DemoData.h"
#include "Errors.h"
#include "MariaDbNative.h"
#include "PostgreSqlNative.h"
#include "LoopbackHttpServer.h"
#include "MariaDbFixture.h"
#include "Report.h"
#include "Synchronizer.h"
#include "UProcess.h"
#include "WorksheetCsv.h"

#include <QFile>
#include <algorithm>
#include <QMap>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <thread>

using namespace quillon;
using namespace quillon::test;

namespace {

// The same data module on each server engine: what a user who sets Driver=MYSQL or
// Driver=POSTGRESQL gets. The tests that hold for every engine run on both.
template <class E> class ServerTest : public ServerDataTest<E>
{
protected:
    // Keeps the first three space-separated words of each statement the last schema pass ran, so
    // "CREATE TABLE Surveys ( ... )" becomes "CREATE TABLE Surveys". Tests can then compare which
    // tables were made without depending on each engine's column text.
    QStringList created() const
    {
        QStringList names;
        for (const QString& s : this->data->lastSchemaStatements)
            names << s.section(QLatin1Char(' '), 0, 2);
        return names;
    }
    // The Operators column User is quoted by the connection's own dialect, so the raw INSERT and
    // SELECT statements below are spelled the way the current engine expects.
    QString user() const { return this->data->Conn.dialect().quoteIdentifier(QStringLiteral("User")); }
};

using Engines = ::testing::Types<MariaDbEngine, PostgreSqlEngine>;
// Gives GoogleTest each engine's kName as the suffix of the typed test names instead of the
// default type index; the index argument is ignored.
struct EngineNames
{
    template <class E> static std::string GetName(int) { return E::kName; }
};
// Registers every TYPED_TEST below once for MariaDbEngine and once for PostgreSqlEngine.
TYPED_TEST_SUITE(ServerTest, Engines, EngineNames);

using MariaDbTest = ServerTest<MariaDbEngine>;
using PostgreSqlTest = ServerTest<PostgreSqlEngine>;

// A fresh database gets all ten tables in this order and a ten-row Types catalogue; a second open
// of the same database runs no schema statement.
TYPED_TEST(ServerTest, OpeningCreatesTheTablesAndTheCatalogueOnce)
{
    TData& d = this->open();
    EXPECT_EQ(d.Conn.engine(), TypeParam::kEngine);
    EXPECT_EQ(
        this->created(),
        (QStringList{"CREATE TABLE Surveys", "CREATE TABLE Questions", "CREATE TABLE Types", "CREATE TABLE Choices",
                     "CREATE TABLE Conditionals", "CREATE TABLE Operators", "CREATE TABLE Responses",
                     "CREATE TABLE Complements", "CREATE TABLE ImportedSessions", "CREATE TABLE RespondentLinks"}));
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Types")), 10);
    // Code 2's name carries accented letters, so this also checks that non-ASCII text written by
    // the schema pass reads back unchanged.
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT FormType FROM Types WHERE Code = 2")).toString(),
              QStringLiteral("Múltipla Seleção (Caixa de Checagem)"));
    EXPECT_TRUE(appState().DataFolder.isEmpty()) << "a server database has no folder";
    // Closing and reopening runs the schema pass against tables that already exist; an empty
    // lastSchemaStatements shows it found nothing to create. The joined list is printed only when
    // the check fails.
    d.CloseDatabase();
    d.OpenDatabase();
    EXPECT_TRUE(d.lastSchemaStatements.isEmpty()) << d.lastSchemaStatements.join(QLatin1Char('|')).toStdString();
}

TYPED_TEST(ServerTest, ViewsStoreReadBackAndCascade)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    const QVariant s = this->newSurvey(QStringLiteral("Market"));
    // A new question takes the current survey's RecId as its Survey and starts its Sequence at 1,
    // because the survey inserted just above is current in TSurveys.
    d.TQuestions.insert();
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Survey")), s);
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Sequence")).toInt(), 1);
    d.TQuestions.setValue(QStringLiteral("Summary"), QStringLiteral("Smoker"));
    d.TQuestions.post();
    // RecId is read only after post, because the engine assigns the key when the row is written.
    const QVariant q = d.TQuestions.value(QStringLiteral("RecId"));
    // flags come back as flags, not as bytes
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Required")).toBool(), true);
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Complete")).toBool(), false);
    // Checks the defaults in plain SQL as 1 and 0 as well, so the stored values and not only the
    // view's conversion are known to be flags.
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Questions WHERE Required = 1 AND Complete = 0")), 1);
    const QVariant c = this->newChoice(QStringLiteral("Yes"));
    EXPECT_EQ(d.TChoices.value(QStringLiteral("Sequence")).toInt(), 1);
    this->newQuestion(QStringLiteral("Brand"));
    // The conditional and the response are written with raw SQL, bypassing the views, so the
    // cascade checked at the end covers rows no view knows about.
    d.Conn.exec(QStringLiteral("INSERT INTO Conditionals (Survey, Question, Choice, JumpTo) VALUES (:s, :q, :c, :q)"),
                {{"s", s}, {"q", q}, {"c", c}});
    d.Conn.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, SyncDate) VALUES (1, :q, :c, :d)"),
                {{"q", q}, {"c", c}, {"d", QDateTime(QDate(2026, 4, 2), QTime(9, 30))}});
    d.TSurveys.refresh();
    // the list is read where it is shown, not on every move of the surveys
    d.OpenCollections();
    // The single response gives one collection row: its day comes from the SyncDate 2026-04-02
    // 09:30, and Records counts that one response.
    ASSERT_EQ(d.QResponses.recordCount(), 1);
    EXPECT_EQ(d.QResponses.valueAt(0, QStringLiteral("Collection")).toDate(), QDate(2026, 4, 2));
    EXPECT_EQ(d.QResponses.valueAt(0, QStringLiteral("Records")).toInt(), 1);

    d.TOperators.insert();
    d.TOperators.setValue(QStringLiteral("User"), QStringLiteral("ana"));
    d.TOperators.setValue(QStringLiteral("LastSync"), QDateTime(QDate(2026, 4, 2), QTime(9, 30, 15)));
    d.TOperators.post();
    // LastSync is written with seconds; reading it back equal shows the engine's time column keeps
    // whole seconds on both servers.
    EXPECT_EQ(d.TOperators.value(QStringLiteral("LastSync")).toDateTime(),
              QDateTime(QDate(2026, 4, 2), QTime(9, 30, 15)));
    // Target was never set, so 0 is the column's default coming back after post.
    EXPECT_EQ(d.TOperators.value(QStringLiteral("Target")).toInt(), 0);

    // Deleting the current survey must leave all four child tables empty, including the
    // conditional and response written only by SQL.
    d.TSurveys.deleteRecord();
    for (const char* table : {"Questions", "Choices", "Conditionals", "Responses"})
        EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0) << table;
}

TYPED_TEST(ServerTest, AnOverLongValueIsRefusedByTheEngine)
{
    TData& d = this->open();
    d.TSurveys.insert();
    // Fifty-one characters, one more than the engine accepts for Name here, so the refusal comes
    // from the server and not from the view.
    d.TSurveys.setValue(QStringLiteral("Name"), QString(51, QLatin1Char('n')));
    EXPECT_THROW(d.TSurveys.post(), QuillonError);
    // After the failed post the view stays in insert mode, so the row being typed is kept for
    // correcting, and nothing reached the table.
    EXPECT_TRUE(d.TSurveys.isInserting());
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 0);
}

TYPED_TEST(ServerTest, ANarrowSerialIsWidenedKeepingTheRows)
{
    TData& d = this->open();
    // Narrows Serial to 10 characters in the engine's own ALTER syntax, then fills it exactly to
    // that width with ten digits.
    d.Conn.exec(d.Conn.dialect().alterColumnVarchar(QStringLiteral("Operators"), QStringLiteral("Serial"), 10));
    d.Conn.exec(QStringLiteral("INSERT INTO Operators (%1, Serial) VALUES ('ana', '1234567890')").arg(this->user()));
    d.CloseDatabase();
    d.OpenDatabase();
    // Reopening finds a single difference, the narrow column, and widens it with exactly one
    // statement.
    ASSERT_EQ(d.lastSchemaStatements.size(), 1);
    // width stays 0 if no Serial column is found, which would fail the check against 15 below.
    int width = 0;
    for (const ColumnInfo& c : d.Conn.tableColumns(QStringLiteral("Operators")))
        if (c.name == QLatin1String("Serial"))
            width = c.size;
    EXPECT_EQ(width, 15);
    // The ten-digit value written before the widening is still there, so the column was altered in
    // place and not rebuilt empty.
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Operators WHERE Serial = '1234567890'")), 1);
}

// ---- import of collected answers on the server

TYPED_TEST(ServerTest, ADownloadIsImportedOnceWithItsRespondentsAndRefusedRecords)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    this->newSurvey(QStringLiteral("S"));
    const int q = this->newQuestion(QStringLiteral("Q1")).toInt();
    // Operator op1 with a Target of 4 is the base for the percentage the log reports at the end.
    d.Conn.exec(QStringLiteral("INSERT INTO Operators (%1, Target) VALUES ('op1', 4)").arg(this->user()));
    d.TOperators.refresh();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    // Points the program's web settings at the loopback server, so the synchronizer's requests
    // reach the handler below.
    appState().WebEndpoint = server.url();
    appState().WebUsername = QStringLiteral("ana");
    appState().WebPassword = QStringLiteral("pw");
    const QByteArray qs = QByteArray::number(q);
    // Session 9 from operator OP1 holds four Responses records: device respondent 5 answering "a",
    // respondent 5 with a 51-byte answer, and respondents 7 and 5 with no answer. It also holds
    // one Complements record for respondent 5.
    const QByteArray session = "<Session Id=\"9\" Operator=\"OP1\" Location=\"Sul\">" +
                               QByteArray("<Responses><Respondent>5</Respondent><Question>") + qs +
                               "</Question><Answer>a</Answer></Responses><Responses><Respondent>5</Respondent>"
                               "<Question>" +
                               qs + "</Question><Answer>" + QByteArray(51, 'x') +
                               "</Answer></Responses><Responses><Respondent>7</Respondent><Question>" + qs +
                               "</Question></Responses><Responses><Respondent>5</Respondent><Question>" + qs +
                               "</Question></Responses><Complements><Respondent>5</Respondent><Question>" + qs +
                               "</Question><Answer>c</Answer></Complements></Session>";
    // Only a request naming Responses receives the session; every other request, such as a delete,
    // receives a small DataFile reply.
    server.handler = [&](const HttpRequest& r) {
        if (r.body.contains("<Request>Responses</Request>"))
            return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(session), 0};
        return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>x</DataFile>"), 0};
    };
    SyncLog log;
    Synchronizer sync(d, log);
    // The same download runs twice; each round holds the synchronizer, starts the download,
    // releases it and waits for its jobs before the next begins.
    for (int round = 0; round < 2; ++round) {
        sync.hold();
        sync.RunDownload();
        sync.release();
        sync.waitForJobs();
    }
    QList<int> numbers;
    // Respondents are read in RecId order, so the list shows them in the order the rows were
    // stored.
    QSqlQuery rows = d.Conn.query(QStringLiteral("SELECT Respondent FROM Responses ORDER BY RecId"));
    while (rows.next())
        numbers << rows.value(0).toInt();
    // Three of the four records are stored, and the second round adds none.
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3})) << "the over-long answer of respondent 1 is refused, once";
    // Only the first round reports anything: a single error message carrying the engine's own
    // over-long text.
    ASSERT_EQ(this->messages.size(), 1) << "the second download imports nothing";
    EXPECT_EQ(this->messages[0].kind, mtError);
    EXPECT_TRUE(this->messages[0].text.contains(QLatin1String(TypeParam::kTooLong)))
        << this->messages[0].text.toStdString();
    // The query returns the complement's respondent number, not a count, so 1 shows the complement
    // joined the first imported respondent.
    EXPECT_EQ(this->count(QStringLiteral("SELECT Respondent FROM Complements")), 1);
    // refused records keep the responses file on the service; the complements were all stored
    QStringList deletes;
    // Keeps each delete request's body from DataFile= onward to see which service files were
    // removed.
    for (const HttpRequest& r : server.requests)
        if (r.body.contains("Delete"))
            deletes << QString::fromUtf8(r.body.mid(r.body.indexOf("DataFile=")));
    // One delete per round, both for the complements file of session 9; the responses file, which
    // held a refused record, is never deleted.
    ASSERT_EQ(deletes.size(), 2) << deletes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(deletes[0].startsWith(QLatin1String("DataFile=\"Complements_9.xml\"")));
    EXPECT_TRUE(deletes[1].startsWith(QLatin1String("DataFile=\"Complements_9.xml\"")));
    // The session's Location reaches the operator stored as op1 although the session named OP1, so
    // the operator is matched whatever the case.
    EXPECT_EQ(
        d.Conn.scalar(QStringLiteral("SELECT Location FROM Operators WHERE %1 = 'op1'").arg(this->user())).toString(),
        QStringLiteral("Sul"));
    // Three stored respondents against op1's Target of 4 gives 3 / 4 = 75.0%.
    EXPECT_TRUE(log.text().contains(QLatin1String("   Target accomplished 75.0%"))) << log.text().toStdString();
}

TYPED_TEST(ServerTest, SessionsAreKnownExactlyByServiceAccountAndContentAndComplementsFindTheirRespondentsLater)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    this->newSurvey(QStringLiteral("S"));
    const QByteArray q1 = QByteArray::number(this->newQuestion(QStringLiteral("Q1")).toInt());
    const QByteArray q2 = QByteArray::number(this->newQuestion(QStringLiteral("Q2")).toInt());
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    appState().WebEndpoint = server.url();
    appState().WebUsername = QStringLiteral("ana");
    appState().WebPassword = QStringLiteral("pw");
    QByteArray reply;
    server.handler = [&](const HttpRequest& r) {
        if (r.body.contains("<Request>Responses</Request>"))
            return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(reply), 0};
        return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>x</DataFile>"), 0};
    };
    // Builds one session with the given id, in which device respondent 5 answers q1 with the given
    // text.
    const auto responses = [&](const QByteArray& id, const QByteArray& answer) {
        return "<Session Id=\"" + id + "\" Operator=\"op1\"><Responses><Respondent>5</Respondent><Question>" + q1 +
               "</Question><Answer>" + answer + "</Answer></Responses></Session>";
    };
    SyncLog log;
    log.setLimit(0);
    // Each download uses a new Synchronizer, so what is recognized as already imported must come
    // from the database and not from memory. It returns the synchronizer's failure count.
    const auto download = [&](const QByteArray& sessions) {
        reply = sessions;
        Synchronizer sync(d, log);
        sync.hold();
        sync.RunDownload();
        sync.release();
        sync.waitForJobs();
        return sync.failures();
    };
    // "ab" and "AB" are two sessions here as on every engine; the same bytes again are one
    EXPECT_EQ(download(responses("ab", "a") + responses("AB", "a")), 0);
    EXPECT_EQ(download(responses("ab", "a") + responses("AB", "a")), 0);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 2);
    EXPECT_EQ(log.text().count(QLatin1String("was imported before")), 2) << log.text().toStdString();
    // another account's session "ab" with the same answers is its own
    appState().WebUsername = QStringLiteral("bia");
    EXPECT_EQ(download(responses("ab", "a")), 0);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 3);

    // the complements of bia's "ab" come in a later exchange of a new synchronizer
    EXPECT_EQ(download("<Session Id=\"ab\" Operator=\"op1\"><Complements><Respondent>5</Respondent><Question>" + q2 +
                       "</Question><Answer>note</Answer></Complements></Session>"),
              0);
    // As at the first test's check, the query returns the respondent number: 3, the one bia's
    // import received.
    EXPECT_EQ(this->count(QStringLiteral("SELECT Respondent FROM Complements")), 3)
        << "bia's respondent, numbered third";
    // one whose respondent is nowhere stores nothing and fails
    EXPECT_EQ(download("<Session Id=\"zz\" Operator=\"op1\"><Complements><Respondent>5</Respondent><Question>" + q2 +
                       "</Question><Answer>lost</Answer></Complements></Session>"),
              1);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Complements")), 1);
}

TYPED_TEST(ServerTest, TwoDownloadsOfOneSessionAtOnceStoreItOnceWithItsComplements)
{
    TData& d = this->open();
    this->newSurvey(QStringLiteral("S"));
    const int q = this->newQuestion(QStringLiteral("Q1")).toInt();
    // Both importers connect with this connection string, each through a Database named by its
    // thread number, because a connection is used only on the thread that opened it.
    const QString cs = d.Conn.connectionString();
    RecordList answers;
    RecordList notes;
    for (int r = 1; r <= 200; ++r) {
        answers.add(r, q, 0, u"a");
        notes.add(r, q, 0, u"n");
    }
    const auto importer = [&](int n, const RecordList* records, const QString& kind, ImportOutcome* out) {
        Database db(QStringLiteral("importer%1").arg(n));
        db.setConnectionString(cs);
        db.connect();
        ImportOptions o;
        o.dataKind = kind;
        // Both threads build the same key, service, account, session "1" and the digest of the
        // same records, so the engines see one session offered twice.
        o.key = {QStringLiteral("http://service"), QStringLiteral("ana"), QStringLiteral("1"),
                 SessionDigest({kind}, *records)};
        *out = ImportRecords(db, *records, o);
        db.disconnect();
    };
    // Responses go first and Complements second, so the complements can find the respondents the
    // responses created.
    for (const auto& [kind, records] :
         {std::pair{QStringLiteral("Responses"), &answers}, std::pair{QStringLiteral("Complements"), &notes}}) {
        ImportOutcome a, b;
        std::thread t1(importer, 1, records, kind, &a);
        std::thread t2(importer, 2, records, kind, &b);
        t1.join();
        t2.join();
        EXPECT_TRUE(a.error.isEmpty() && b.error.isEmpty()) << a.error.toStdString() << b.error.toStdString();
        // Committed and alreadyImported must each differ between the two threads: one stores the
        // session and the other finds it already taken.
        EXPECT_NE(a.committed, b.committed) << kind.toStdString() << ": exactly one stores it";
        EXPECT_NE(a.alreadyImported, b.alreadyImported) << kind.toStdString();
    }
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 200);
    // Every complement's respondent must also have a response, showing the complements joined the
    // respondents the winning import created.
    EXPECT_EQ(
        this->count(QStringLiteral("SELECT COUNT(*) FROM Complements C WHERE EXISTS (SELECT 1 FROM Responses R WHERE "
                                   "R.Respondent = C.Respondent)")),
        200);
}

TYPED_TEST(ServerTest, ImportedSessionsOfTheFirstLayoutAreCarriedOver)
{
    TData& d = this->open();
    d.Conn.exec(QStringLiteral("DROP TABLE ImportedSessions"));
    // Rebuilds ImportedSessions in its first layout: keyed by SessionId and DataKind, with no
    // Digest column, and using the engine's own timestamp type.
    d.Conn.exec(QStringLiteral("CREATE TABLE ImportedSessions ( SessionId VARCHAR(100) NOT NULL, DataKind VARCHAR(12) "
                               "NOT NULL, Records INT NOT NULL DEFAULT 0, Failed INT NOT NULL DEFAULT 0, ImportDate "
                               "%1 NULL, CONSTRAINT PK_ImportedSessions PRIMARY KEY ( SessionId, DataKind ) )")
                    .arg(QLatin1String(TypeParam::kTimestamp)));
    d.Conn.exec(QStringLiteral("INSERT INTO ImportedSessions VALUES ('1', 'Responses', 4, 1, NULL)"));
    // Dropping the data module makes the next open() build a new one, whose schema pass meets the
    // old layout.
    this->data.reset();
    TData& again = this->open();
    // "1/4/1/0" traces the carried-over row: session 1, 4 records, 1 failed, and a Digest of
    // length 0, so the carried-over row gets an empty digest rather than NULL, which CONCAT would
    // not show as 0.
    EXPECT_EQ(again.Conn
                  .scalar(QStringLiteral("SELECT CONCAT(SessionId, '/', Records, '/', Failed, '/', "
                                         "LENGTH(Digest)) FROM ImportedSessions"))
                  .toString(),
              QStringLiteral("1/4/1/0"));
    // The check compares lower case because PostgreSQL folds unquoted names; no table with the
    // legacy name may be left behind.
    for (const QString& t : again.Conn.userTables())
        EXPECT_NE(t.toLower(), QStringLiteral("importedsessions_legacy"));
}

TYPED_TEST(ServerTest, TwoImportsAtOnceWaitForEachOtherAndNeverShareARespondentNumber)
{
    TData& d = this->open();
    this->newSurvey(QStringLiteral("S"));
    const int q = this->newQuestion(QStringLiteral("Q1")).toInt();
    const QString cs = d.Conn.connectionString();
    constexpr int kRespondents = 400;
    const auto importer = [&](int n, QList<int>* numbers, QString* error) {
        Database db(QStringLiteral("importer%1").arg(n));
        db.setConnectionString(cs);
        db.connect();
        RecordList records;
        for (int r = 1; r <= kRespondents; ++r)
            records.add(r, q, 0, u"a");
        ImportOptions o;
        o.dataKind = QStringLiteral("Responses");
        // The two threads use sessions s1 and s2, so both imports must commit, and each gives out
        // its own 400 respondent numbers.
        o.key.sessionId = QStringLiteral("s%1").arg(n);
        o.key.digest = SessionDigest({o.key.sessionId}, records);
        const ImportOutcome out = ImportRecords(db, records, o);
        *error = out.committed ? QString() : QStringLiteral("not committed: ") + out.error;
        // the numbers given, as the session's respondent links keep them
        QSqlQuery links =
            db.query(QStringLiteral("SELECT L.Respondent FROM RespondentLinks L, ImportedSessions I WHERE "
                                    "L.ImportId = I.RecId AND I.SessionId = :s"),
                     {{QStringLiteral("s"), o.key.sessionId}});
        while (links.next())
            numbers->append(links.value(0).toInt());
        // The result set is finished before the connection is dropped.
        links.finish();
        db.disconnect();
    };
    QList<int> a, b;
    QString ea, eb;
    std::thread t1(importer, 1, &a, &ea);
    std::thread t2(importer, 2, &b, &eb);
    t1.join();
    t2.join();
    ASSERT_TRUE(ea.isEmpty()) << ea.toStdString();
    ASSERT_TRUE(eb.isEmpty()) << eb.toStdString();
    // The union holds 800 numbers only if no number was given to both sessions; any shared one
    // would shrink it.
    QSet<int> all(a.begin(), a.end());
    all.unite(QSet<int>(b.begin(), b.end()));
    EXPECT_EQ(all.size(), 2 * kRespondents);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")), 2 * kRespondents);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM ImportedSessions")), 2);
}

TYPED_TEST(ServerTest, JumpRuleChoiceIsShownWhicheverQuestionIsCurrent)
{
    CheckJumpRuleChoiceShownForEveryQuestion(this->open());
}

TYPED_TEST(ServerTest, EmptyLongAndShortTextsAreStoredAsNull)
{
    CheckEmptyTextsAreStoredAsNull(this->open());
}

TYPED_TEST(ServerTest, AMissingTableIsMadeUnderTheSchemaLockAndTheLockIsGivenBack)
{
    TData& d = this->open();
    // Dropping one table and reopening must create that table alone.
    d.Conn.exec(QStringLiteral("DROP TABLE Complements"));
    d.CloseDatabase();
    d.OpenDatabase();
    EXPECT_EQ(this->created(), (QStringList{"CREATE TABLE Complements"}));
    // another program opening the same database next is not kept waiting
    Database other(QStringLiteral("other"));
    other.setConnectionString(d.Conn.connectionString());
    other.connect();
    EXPECT_EQ(TypeParam::schemaLockFree(other), 1);
}

} // namespace

namespace {

TYPED_TEST(ServerTest, RowReaderReadsValuesNullsTextAndPeriods)
{
    CheckRowReader(this->open());
}

} // namespace

namespace {

TYPED_TEST(ServerTest, CollectionsAreDeletedByDayOnTheServer)
{
    CheckCollectionDeletion(this->open(QStringLiteral("EN-US")));
}

TYPED_TEST(ServerTest, AWorksheetOf253QuestionsFitsAServerRow)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    // Builds a survey of 253 questions, each with form type 7, and gives the last question an
    // answer of 50 'ç' characters, 100 bytes in UTF-8.
    const SurveyFixture s = AddSurvey(d.Conn, QStringLiteral("Wide"), QList<int>(253, 7), {});
    AddAnswer(d.Conn, 1, s.questions.last(), 0, QString(50, QChar(u'ç')), QDateTime(QDate(2026, 3, 3), QTime(8, 0)));
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(d.Conn, s.survey);
    WorksheetRequest r;
    r.survey = s.survey;
    r.period = Period::wholeDays(QDate(2026, 3, 1), QDate(2026, 3, 31));
    EXPECT_EQ(BuildWorksheetTable(d.Conn, r, qs).rows, 1);
    // Q253, the widest row's last column, holds the full answer, so all 253 question columns fit
    // in one server row.
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT Q253 FROM Worksheet")).toString(), QString(50, QChar(u'ç')));
    // the question columns count as text in the CSV as they do on the local file
    d.TWorksheet.open();
    const QString out = this->home() + QStringLiteral("/wide.csv");
    EXPECT_EQ(ExportWorksheetCsv(d.Conn, d.TWorksheet.columns(), true, out), 0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readLine();
    // The first line starts with an empty unquoted field and then an empty quoted one, the
    // question columns being written as text even when empty, and it carries the long answer.
    EXPECT_TRUE(first.startsWith(";\"\";")) << first.left(40).toStdString();
    EXPECT_TRUE(first.contains(QString(50, QChar(u'ç')).toUtf8()));
}

// The worksheet reads the answers a range of respondents at a time: without this index each
// range is a scan of the whole table.
TYPED_TEST(ServerTest, OpeningGivesTheAnswersTheirRespondentIndexOnce)
{
    TData& d = this->open();
    const QString index = QStringLiteral("IX_Responses_Respondent");
    // Lower-cased because PostgreSQL reports folded names while MariaDB keeps the case.
    const auto columns = [&] { return TypeParam::indexColumns(d.Conn, index).toLower(); };
    EXPECT_EQ(columns(), QStringLiteral("respondent"));
    // a database that already has it opens as before; one whose index was dropped gets it back
    d.CloseDatabase();
    d.OpenDatabase();
    EXPECT_EQ(columns(), QStringLiteral("respondent"));
    // With the index dropped through the engine's own syntax, the next open must recreate it.
    d.Conn.exec(TypeParam::dropIndex(index, QStringLiteral("Responses")));
    EXPECT_TRUE(columns().isEmpty());
    d.CloseDatabase();
    d.OpenDatabase();
    EXPECT_EQ(columns(), QStringLiteral("respondent"));
    // The index comes back, yet no schema statement is recorded, so recreating the index is not
    // among the statements lastSchemaStatements keeps.
    EXPECT_TRUE(d.lastSchemaStatements.isEmpty()) << d.lastSchemaStatements.join(QLatin1Char('|')).toStdString();
}

TYPED_TEST(ServerTest, TheOnePassWorksheetEqualsTheStatementsOnTheServer)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    CheckWorksheetEqualsTheStatements(d, 21, 60, true); // more rows than one batch of inserts
    // the view pages through the built table in respondent order
    d.TWorksheet.open();
    // More rows than a tenth of a page, so the order is checked across a fair stretch of the
    // table.
    ASSERT_GT(d.TWorksheet.recordCount(), WorksheetTable::kPageRows / 10);
    qlonglong last = 0;
    for (int r = 0; r < d.TWorksheet.recordCount(); ++r) {
        const qlonglong respondent = d.TWorksheet.valueAt(r, 0).toLongLong();
        // Respondents never decrease from one row to the next; a respondent with several lines
        // repeats its number.
        EXPECT_GE(respondent, last);
        last = respondent;
    }
}

// Read a few rows at a time, so that respondents straddle the stretches: the stored order that
// follows the respondents, and (with late answers) the one that does not, read by respondent ranges.
TYPED_TEST(ServerTest, TheWorksheetReadInSmallStretchesEqualsTheStatements)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    // Process-wide setting that makes the server reads take small respondent ranges; it is reset
    // to 0, 0 after the two checks so later tests read normally.
    SetWorksheetServerRanges(11, 3);
    CheckWorksheetEqualsTheStatements(d, 23, 9, false);
    CheckWorksheetEqualsTheStatements(d, 24, 9, true);
    SetWorksheetServerRanges(0, 0);
}

// The CSV laid out straight from the answers is the table's export byte for byte on a server too:
// several answers to one question, both codings, answers stored late, a period of part of the
// days. Writing it leaves the database's one Worksheet table as another user last built it.
TYPED_TEST(ServerTest, TheCsvWrittenFromTheAnswersIsTheTablesExportAndLeavesTheTableAlone)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    const QString fromTable = this->home() + QStringLiteral("/table.csv");
    const QString direct = this->home() + QStringLiteral("/direct.csv");
    // The first call's survey is kept for the direct CSV below; the second call leaves the
    // Worksheet table as its own build.
    const qlonglong firstSurvey = CheckCsvEqualsTheTablesExport(d, this->home(), 30, false);
    CheckCsvEqualsTheTablesExport(d, this->home(), 31, true);
    // Captures the table's export as the second build left it, to compare after the direct write.
    const QByteArray lastBuilt = FileBytes(fromTable);
    WorksheetRequest other;
    other.survey = firstSurvey;
    other.period = Period::wholeDays(QDate(2026, 3, 1), QDate(2026, 3, 5));
    // Writes a direct CSV for the first survey over 1 to 5 March; it must not touch the Worksheet
    // table.
    ASSERT_GT(WriteWorksheetCsv(db, other, ReadWorksheetQuestions(db, firstSurvey), direct).rows, 0);
    d.TWorksheet.close();
    d.TWorksheet.open();
    ExportWorksheetCsv(db, d.TWorksheet.columns(), true, fromTable);
    // Reopening the view and exporting again gives the same bytes, so the direct write left the
    // table as the second build made it.
    EXPECT_EQ(FileBytes(fromTable), lastBuilt);
}

// A Worksheet table built by the earlier version, without the numbering of its lines, is numbered
// when the tab opens it and then reads and exports as a new one.
TYPED_TEST(ServerTest, AWorksheetTableOfTheEarlierLayoutIsNumberedWhenOpened)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    const SurveyFixture f = AddRandomAnswers(db, 33, 30);
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(db, f.survey);
    WorksheetRequest r;
    r.survey = f.survey;
    r.period = Period::wholeDays(QDate(2026, 3, 1), QDate(2026, 3, 5));
    const WorksheetOutcome built = BuildWorksheetTable(db, r, qs);
    ASSERT_GT(built.rows, 0);
    // Removing RowNo turns the freshly built table into the earlier layout.
    db.exec(QStringLiteral("ALTER TABLE Worksheet DROP COLUMN RowNo"));
    d.TWorksheet.setDisplayLabels(WorksheetDisplayLabels(qs));
    d.TWorksheet.close();
    d.TWorksheet.open();
    // Question columns plus two others; RowNo, restored on open, is not one of the view's columns.
    EXPECT_EQ(d.TWorksheet.columns().size(), qs.size() + 2);
    EXPECT_EQ(d.TWorksheet.recordCount(), built.rows);
    const QString fromTable = this->home() + QStringLiteral("/old.csv");
    const QString direct = this->home() + QStringLiteral("/direct.csv");
    // The renumbered table exports the same rows as were built, and byte for byte the same as the
    // CSV written straight from the answers.
    EXPECT_EQ(ExportWorksheetCsv(db, d.TWorksheet.columns(), false, fromTable), built.rows);
    WriteWorksheetCsv(db, r, qs, direct);
    QFile a(fromTable), b(direct);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

// ---- one rule for answers on every engine

TYPED_TEST(ServerTest, TheSameAnswersGiveTheSameReportByteForByteAsOnTheLocalFile)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    // the same survey and answers on a local database file beside the server's
    const QString path = this->home() + QStringLiteral("/same.db");
    // An SQLite database file is given the same schema through its own dialect: connection setup,
    // every table, then the indexes.
    Database::createEmptyDatabaseFile(path);
    Database lite(QStringLiteral("lite"));
    lite.setConnectionString(QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(path));
    lite.connect();
    for (const QString& s : lite.dialect().connectionSetup())
        lite.exec(s);
    for (const QString& t : schemaTables())
        lite.exec(lite.dialect().createTable(t));
    for (const QString& s : lite.dialect().indexStatements())
        lite.exec(s);
    {
        // the form types' names as the data module wrote them on the server
        QSqlQuery types = d.Conn.query(QStringLiteral("SELECT Code, FormType FROM Types"));
        while (types.next())
            lite.exec(QStringLiteral("INSERT INTO Types (Code, FormType) VALUES (:c, :f)"),
                      {{"c", types.value(0)}, {"f", types.value(1)}});
    }
    // Fourteen answers with case, accent, trailing-space and emoji variants, plus repeats of "sim"
    // and "x", so grouping and ordering of texts must agree on every engine.
    const QStringList texts = {QStringLiteral("sim"),   QStringLiteral("Sim"),   QStringLiteral("SIM"),
                               QStringLiteral("Sao"),   QStringLiteral("São"),   QStringLiteral("x"),
                               QStringLiteral("x "),    QStringLiteral("ação"),  QStringLiteral("Ação"),
                               QStringLiteral("zebra"), QStringLiteral("Zebra"), QStringLiteral("👍"),
                               QStringLiteral("sim"),   QStringLiteral("x")};
    const QDateTime when(QDate(2026, 3, 4), QTime(10, 0));
    // the survey alone; then a small survey beside a big one, its answers stored together and
    // scattered among the big one's, which the engines read in other ways
    enum Layout
    {
        Alone,
        SmallTogether,
        SmallScattered
    };
    // the server's reads in stretches of a few rows, so that each boundary falls among the answers
    SetReportServerStretch(5);
    const auto restore = qScopeGuard([] { SetReportServerStretch(0); });
    for (const Layout layout : {Alone, SmallTogether, SmallScattered}) {
        SCOPED_TRACE("layout " + std::to_string(int(layout)));
        QList<QByteArray> reports;
        for (Database* db : {&d.Conn, &lite}) {
            // The big survey has one question with two choices, and its respondents start at 1000,
            // clear of the small survey's 1 to 14.
            const SurveyFixture big = AddSurvey(*db, QStringLiteral("Big"), {1}, {2});
            int bigRespondent = 1000;
            const auto addBig = [&](int n) {
                for (int i = 0; i < n; ++i, ++bigRespondent)
                    AddAnswer(*db, bigRespondent, big.questions[0], big.choices[0][i % 2], NullText(), when);
            };
            // SmallTogether stores 640 big answers before the small survey's, so its answers lie
            // together after them.
            if (layout == SmallTogether)
                addBig(640);
            const SurveyFixture f = AddSurvey(*db, QStringLiteral("Same"), {1, 7}, {2, 0});
            // Respondent r + 1 picks the choice alternating by r % 2, gives texts[r], and gets the
            // complement from the reversed list, so complements and answers pair differently.
            for (int r = 0; r < texts.size(); ++r) {
                AddAnswer(*db, r + 1, f.questions[0], f.choices[0][r % 2], NullText(), when);
                AddAnswer(*db, r + 1, f.questions[1], 0, texts[r], when);
                db->exec(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (:r, :q, :a)"),
                         {{"r", r + 1}, {"q", f.questions[0]}, {"a", texts[texts.size() - 1 - r]}});
                // SmallScattered puts 40 big answers after each small respondent, 14 × 40 = 560 in
                // all, scattering the small survey's rows among them.
                if (layout == SmallScattered)
                    addBig(40);
            }
            const ReportFigures figures =
                CollectReportFigures(*db, f.survey, Period::wholeDays(when.date(), when.date()));
            // Each engine's report is its plain text followed by its CSV, so one comparison covers
            // both forms.
            reports << ReportPlainText(
                           BuildReportText(figures, QStringLiteral("Quillon"), QStringLiteral("EN-US")).lines()) +
                           ReportCsv(figures, QStringLiteral("Quillon"), QStringLiteral("EN-US"));
        }
        // Compared as std::string so a failure prints both reports in full.
        EXPECT_EQ(reports[0].toStdString(), reports[1].toStdString());
        // every spelling is its own answer
        for (const char* text : {"sim ", "Sim ", "SIM ", "Sao ", "São ", "ação", "Ação", "👍"})
            EXPECT_TRUE(reports[0].contains(text)) << text;
        // The report counts 14 respondents, one per entry in texts.
        EXPECT_TRUE(reports[0].contains("Respondents: 14")) << reports[0].left(300).toStdString();
    }
    lite.disconnect();
}

// The long passes read through the server's client library; were its handle not found they would
// quietly fall back to Qt's driver at several times the cost. What they read must be what Qt's
// driver gives for every column type the program's statements return: numbers, sums, texts of any
// length (past the room a value is first fetched into), empty texts apart from NULL, times with
// their milliseconds, days. A flag column, which the native reader does not take, is read through
// Qt's driver; a refused statement raises the server's message.
TEST_F(MariaDbTest, LongPassesReadThroughTheClientLibraryAsQtsDriverReads)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    // The client library's handle must be reachable, or the reads below would go through Qt's
    // driver.
    ASSERT_NE(MariaDbNativeHandle(db), nullptr);
    db.exec(QStringLiteral("CREATE TABLE Kinds (N BIGINT, U INT UNSIGNED, R DOUBLE, M DECIMAL(10,2), T VARCHAR(50), "
                           "L TEXT, W DATETIME(3), D DATE) DEFAULT CHARSET=utf8mb4"));
    const QString longText = QStringLiteral("ação 😀 ").repeated(400); // 4,400 bytes
    // Row 0 holds N = -(2^53 + 1), which a double cannot represent, and U = 4000000000, past a
    // signed INT. Row 1 holds zeros, a huge negative double and an empty text. Row 2 is all typed
    // NULLs except its long text.
    const QList<SqlParams> rows{
        {{"n", qint64(-9007199254740993)}, {"u", 4000000000u}, {"r", 0.1}, {"m", QStringLiteral("12.50")},
         {"t", QStringLiteral("São 😀")}, {"l", longText}, {"w", QDateTime(QDate(2026, 5, 4), QTime(23, 59, 59, 999))},
         {"d", QDate(2026, 2, 28)}},
        {{"n", 0}, {"u", 0}, {"r", -2.5e300}, {"m", QStringLiteral("-0.01")}, {"t", QString("")},
         {"l", QStringLiteral("short")}, {"w", QDateTime(QDate(2026, 5, 5), QTime(0, 0))}, {"d", QDate(1999, 12, 31)}},
        {{"n", QVariant(QMetaType(QMetaType::LongLong))}, {"u", QVariant(QMetaType(QMetaType::Int))},
         {"r", QVariant(QMetaType(QMetaType::Double))}, {"m", QVariant(QMetaType(QMetaType::QString))},
         {"t", QVariant(QMetaType(QMetaType::QString))}, {"l", longText + QStringLiteral("more")},
         {"w", QVariant(QMetaType(QMetaType::QDateTime))}, {"d", QVariant(QMetaType(QMetaType::QDate))}},
    };
    for (const SqlParams& row : rows)
        db.exec(QStringLiteral("INSERT INTO Kinds VALUES (:n, :u, :r, :m, :t, :l, :w, :d)"), row);

    // Qt's driver reads a DECIMAL as a double: the sums and the decimal column are checked apart
    const QString sql =
        QStringLiteral("SELECT N, U, R, T, L, W, D FROM Kinds WHERE N IS NULL OR N <= :top ORDER BY N IS NULL, N");
    const SqlParams params{{"top", 10}};
    QSqlQuery qt = db.query(sql, params);
    RowReader native(db, sql, params);
    // Both readers must see the same number of columns before values are compared cell by cell.
    ASSERT_EQ(native.columnCount(), qt.record().count());
    int n = 0;
    while (qt.next()) {
        ASSERT_TRUE(native.next()) << "row " << n;
        for (int c = 0; c < native.columnCount(); ++c) {
            SCOPED_TRACE("row " + std::to_string(n) + " column " + std::to_string(c));
            const QVariant v = qt.value(c);
            ASSERT_EQ(native.isNull(c), v.isNull());
            if (v.isNull()) {
                // For a NULL cell the native reader's text must be a null array, not an empty one.
                EXPECT_TRUE(native.textOrNull(c).isNull());
                continue;
            }
            EXPECT_EQ(native.toString(c), v.toString());
            EXPECT_EQ(native.textOrNull(c), v.toString().toUtf8());
            EXPECT_FALSE(native.textOrNull(c).isNull());
            // Times and days are compared after the program's conversion from storage form; every
            // other column is compared as both an integer and a double.
            if (v.metaType().id() == QMetaType::QDateTime || v.metaType().id() == QMetaType::QDate) {
                EXPECT_EQ(native.toDateTime(c), DateTimeFromStorage(v));
            } else {
                EXPECT_EQ(native.toInt64(c), v.toLongLong());
                EXPECT_DOUBLE_EQ(native.toDouble(c), v.toDouble());
            }
        }
        ++n;
    }
    EXPECT_FALSE(native.next());
    EXPECT_EQ(n, 3);
    {
        // the server's sums come exact, where a double would lose the last unit
        RowReader sums(db, QStringLiteral("SELECT SUM(N), SUM(U), SUM(M), COUNT(*), MAX(W), MIN(D), MIN(M) FROM Kinds"));
        ASSERT_TRUE(sums.next());
        // SUM(N) over the first two rows is exact: -9007199254740993 + 0. SUM(U) comes back as the
        // text 4000000000. SUM(M) is 12.50 + (-0.01) = 12.49.
        EXPECT_EQ(sums.toInt64(0), qint64(-9007199254740993));
        EXPECT_EQ(sums.utf8(1), QByteArray("4000000000"));
        EXPECT_EQ(sums.utf8(2), QByteArray("12.49"));
        EXPECT_DOUBLE_EQ(sums.toDouble(2), 12.49);
        EXPECT_EQ(sums.toInt64(3), 3);
        EXPECT_EQ(sums.toDateTime(4), QDateTime(QDate(2026, 5, 5), QTime(0, 0)));
        EXPECT_EQ(sums.toDateTime(5), QDateTime(QDate(1999, 12, 31), QTime(0, 0)));
        // MIN(M) is -0.01, and its integer reading rounds it to 0.
        EXPECT_EQ(sums.toInt64(6), 0) << "-0.01 rounds to 0";
        EXPECT_FALSE(sums.next());
    }
    {
        RowReader longs(db, QStringLiteral("SELECT L FROM Kinds ORDER BY N IS NULL, N"));
        QStringList seen;
        while (longs.next())
            seen << longs.toString(0);
        // The three long texts return in N order: row 0's, "short", then the long text with
        // "more", all whole past the first fetch's room.
        EXPECT_EQ(seen, (QStringList{rows[0][5].second.toString(), QStringLiteral("short"),
                                     longText + QStringLiteral("more")}));
    }
    // A BIT column, which the native reader hands to Qt's driver, must read the same as Qt's own
    // query does for 1, 0 and NULL.
    db.exec(QStringLiteral("CREATE TABLE Flags (F BIT NULL)"));
    db.exec(QStringLiteral("INSERT INTO Flags VALUES (1), (0), (NULL)"));
    const QString flagSql = QStringLiteral("SELECT F FROM Flags ORDER BY F IS NULL, F DESC");
    RowReader flags(db, flagSql);
    QSqlQuery flagsQt = db.query(flagSql);
    int flagRows = 0;
    while (flagsQt.next()) {
        ASSERT_TRUE(flags.next());
        EXPECT_EQ(flags.isNull(0), flagsQt.isNull(0));
        EXPECT_EQ(flags.toString(0), flagsQt.value(0).toString());
        ++flagRows;
    }
    EXPECT_FALSE(flags.next());
    EXPECT_EQ(flagRows, 3);
    try {
        // Constructing the reader alone runs the statement, so the server's refusal is thrown
        // here, with the unknown column named in its message.
        RowReader(db, QStringLiteral("SELECT Nothing FROM Kinds"));
        FAIL() << "a statement the server refuses was read";
    } catch (const QuillonError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Nothing"))) << e.message().toStdString();
    }
    d.CloseDatabase();
    // Closing the database releases the native handle.
    EXPECT_EQ(MariaDbNativeHandle(d.Conn), nullptr);
}

TEST_F(MariaDbTest, ADatabaseMadeWithoutACharacterSetStillTakesEveryText)
{
    // a database whose default is latin1, as a server set up without a character set gives
    const QString settings = server()->createDatabase(dbName + QStringLiteral("_latin"), QStringLiteral("latin1"));
    // Writes the latin1 database's settings to the program's settings file, so open() connects to
    // that database.
    QFile ini(appState().IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(settings.toUtf8());
    ini.close();
    TData& d = open(QStringLiteral("EN-US"));
    newSurvey(QStringLiteral("Pesquisa 👍 São"));
    const int q = newQuestion(QStringLiteral("Q1")).toInt();
    RecordList records;
    records.add(1, q, 0, u"emoji 👍 e ação");
    ImportOptions o;
    o.dataKind = QStringLiteral("Responses");
    o.key = {QStringLiteral("http://service"), QStringLiteral("ana"), QStringLiteral("1"), SessionDigest({}, records)};
    const ImportOutcome out = ImportRecords(d.Conn, records, o);
    EXPECT_TRUE(out.complete()) << out.error.toStdString() << out.refused.join(' ').toStdString();
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT Answer FROM Responses")).toString(),
              QStringLiteral("emoji 👍 e ação"));
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT Name FROM Surveys")).toString(), QStringLiteral("Pesquisa 👍 São"));
    // Every table in this database has a utf8mb4 collation, though the database's default is
    // latin1, so the program creates its tables with that character set.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                                   "table_collation NOT LIKE 'utf8mb4%'")),
              0);
}

TYPED_TEST(ServerTest, TheDemoCommandsDataIsStoredOnTheServer)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    // The demo summary's counts must match the stored rows: 30 distinct respondents, and the
    // operators, responses and complements it reports.
    const DemoSummary sum = FillDemoData(d, 30, 3, QDate(2026, 5, 6));
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Operators")), sum.operators);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")), 30);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Responses")), sum.responses);
    EXPECT_GT(sum.complements, 0);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Complements")), sum.complements);
}

} // namespace

namespace {

// A key once given is never given again, whatever was deleted or undone since: links and files
// outside the database may still name it.
TYPED_TEST(ServerTest, KeysAreNeverHandedOutAgain)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    const qlonglong first = this->newSurvey(QStringLiteral("A")).toLongLong();
    const qlonglong second = this->newSurvey(QStringLiteral("B")).toLongLong();
    EXPECT_GT(second, first);
    // Deletes survey B, the current one, and then rolls back an insert; neither key may be given
    // out again.
    d.TSurveys.deleteRecord();
    d.Conn.beginTransaction();
    d.Conn.exec(QStringLiteral("INSERT INTO Surveys (Name) VALUES ('undone')"));
    const qlonglong undone = d.Conn.lastInsertId().toLongLong();
    d.Conn.rollback();
    // The rolled-back insert still took a key after B's, so RecIds only grow.
    EXPECT_GT(undone, second);
    // reconnecting does not hand them out again either
    d.CloseDatabase();
    d.OpenDatabase();
    const qlonglong third = this->newSurvey(QStringLiteral("C")).toLongLong();
    EXPECT_GT(third, undone);
    // After reopening, C's key is past the undone one, and as the largest remaining key it is
    // MAX(RecId).
    EXPECT_EQ(this->count(QStringLiteral("SELECT MAX(RecId) FROM Surveys")), third);
}

TYPED_TEST(ServerTest, AnEmojiAnswerIsImportedAndReadBackAsItCame)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    this->newSurvey(QStringLiteral("Pesquisa 👍 São"));
    const int q = this->newQuestion(QStringLiteral("Q1")).toInt();
    RecordList records;
    records.add(1, q, 0, u"emoji 👍 e ação");
    // The second answer begins with a character outside the Basic Multilingual Plane, which takes
    // four bytes in UTF-8.
    records.add(2, q, 0, u"𝄞 fora do plano básico");
    ImportOptions o;
    o.dataKind = QStringLiteral("Responses");
    o.key = {QStringLiteral("http://service"), QStringLiteral("ana"), QStringLiteral("1"), SessionDigest({}, records)};
    const ImportOutcome out = ImportRecords(d.Conn, records, o);
    EXPECT_TRUE(out.complete()) << out.error.toStdString() << out.refused.join(' ').toStdString();
    QStringList answers;
    QSqlQuery rows = d.Conn.query(QStringLiteral("SELECT Answer FROM Responses ORDER BY Respondent"));
    while (rows.next())
        answers << rows.value(0).toString();
    EXPECT_EQ(answers, (QStringList{QStringLiteral("emoji 👍 e ação"), QStringLiteral("𝄞 fora do plano básico")}));
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT Name FROM Surveys")).toString(), QStringLiteral("Pesquisa 👍 São"));
}

// On PostgreSQL a failed statement spoils the whole transaction: a refused record must lose only
// itself, and the records after it must still be stored in the same import.
TYPED_TEST(ServerTest, ARefusedRecordInTheMiddleLosesOnlyItself)
{
    TData& d = this->open(QStringLiteral("EN-US"));
    this->newSurvey(QStringLiteral("S"));
    const int q = this->newQuestion(QStringLiteral("Q1")).toInt();
    RecordList records;
    records.add(1, q, 0, u"a");
    records.add(2, q, 0, QString(51, QLatin1Char('x')));
    // Record 2 is too long for the column and record 3 names a question that does not exist;
    // records 1 and 4 are valid, one on each side of the refusals.
    records.add(3, 999999, 0, u"no such question");
    records.add(4, q, 0, u"d");
    ImportOptions o;
    o.dataKind = QStringLiteral("Responses");
    o.key = {QStringLiteral("http://service"), QStringLiteral("ana"), QStringLiteral("1"), SessionDigest({}, records)};
    const ImportOutcome out = ImportRecords(d.Conn, records, o);
    EXPECT_TRUE(out.committed) << out.error.toStdString();
    // Two stored and two failed: the refusals did not undo record 1 nor stop record 4 in the same
    // import.
    EXPECT_EQ(out.stored, 2);
    EXPECT_EQ(out.failed, 2);
    ASSERT_EQ(out.refused.size(), 2);
    // Each refusal message names what was wrong: device respondent 2 for the long answer, question
    // 999999 for the unknown question.
    EXPECT_TRUE(out.refused[0].contains(QLatin1String("device respondent 2"))) << out.refused[0].toStdString();
    EXPECT_TRUE(out.refused[1].contains(QLatin1String("question 999999"))) << out.refused[1].toStdString();
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 2);
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM ImportedSessions")), 1);
    // Four respondent links, one per device respondent, including the two whose records were
    // refused; only one session row is kept.
    EXPECT_EQ(this->count(QStringLiteral("SELECT COUNT(*) FROM RespondentLinks")), 4);
}

TEST_F(PostgreSqlTest, ADatabaseInAnotherEncodingIsRefusedWithAClearMessage)
{
    // Creates a LATIN1 database and points the settings at it, so open() must refuse it.
    useSettings(server()->createDatabase(dbName + QStringLiteral("_latin"), QStringLiteral("LATIN1")));
    try {
        open(QStringLiteral("EN-US"));
        FAIL() << "a LATIN1 database was opened";
    } catch (const QuillonError& e) {
        // The error names both the database's encoding and UTF8.
        EXPECT_TRUE(e.message().contains(QLatin1String("LATIN1"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("UTF8"))) << e.message().toStdString();
    }
}

// The server's names are folded to lower case; the program and its files keep their own spelling.
TEST_F(PostgreSqlTest, ViewsAndTheWorksheetKeepTheProgramsColumnNames)
{
    TData& d = open(QStringLiteral("EN-US"));
    QStringList names;
    // The stored fields of the questions view, in the program's mixed-case spelling, even though
    // the server keeps lower-case names.
    for (const Field& f : d.TQuestions.fields())
        if (f.stored)
            names << f.name;
    EXPECT_EQ(names, (QStringList{"RecId", "Survey", "Sequence", "Summary", "Question", "FormType", "Complete", "Label",
                                  "Required"}));
    QMap<QString, ColumnInfo> columns;
    for (const ColumnInfo& c : d.Conn.tableColumns(QStringLiteral("Questions")))
        columns.insert(c.name, c);
    // Column info maps the server's types back to the program's field types, such as AutoInc for
    // the primary key.
    EXPECT_EQ(columns.value(QStringLiteral("RecId")).type, FieldType::AutoInc);
    EXPECT_TRUE(columns.value(QStringLiteral("RecId")).primaryKey);
    EXPECT_EQ(columns.value(QStringLiteral("Complete")).type, FieldType::Boolean);
    EXPECT_EQ(columns.value(QStringLiteral("Sequence")).type, FieldType::Byte);
    EXPECT_EQ(columns.value(QStringLiteral("Summary")).size, 50);
    // A worksheet for questions 1 and 12 gets columns named Q1 and Q12, with Respondent first and
    // SyncDate and RowNo last.
    d.Conn.exec(d.Conn.dialect().createWorksheet({1, 12}));
    QStringList sheet;
    for (const ColumnInfo& c : d.Conn.tableColumns(QStringLiteral("Worksheet")))
        sheet << c.name;
    EXPECT_EQ(sheet, (QStringList{"Respondent", "Q1", "Q12", "SyncDate", "RowNo"}));
    // operators are one whatever the case of their names, as on the other engines
    d.Conn.exec(QStringLiteral("INSERT INTO Operators (\"user\") VALUES ('Ana')"));
    EXPECT_THROW(d.Conn.exec(QStringLiteral("INSERT INTO Operators (\"user\") VALUES ('ana')")), QuillonError);
}

// The server may store a short row of the worksheet on an earlier page than the rows written
// before it: the table still gives each respondent's lines in the order they were laid out, the
// order of the CSV written straight from the answers and of the local file. The demo's thousands
// of respondents, with their lines of very different lengths, showed it.
TEST_F(PostgreSqlTest, TheWorksheetTableKeepsEachRespondentsLinesInTheirOrder)
{
    TData& d = open(QStringLiteral("EN-US"));
    // Three thousand demo respondents give rows of very different lengths, enough to provoke the
    // server's reordering.
    FillDemoData(d, 3000, 3, QDate(2026, 5, 6));
    const qlonglong survey = d.Conn.scalar(QStringLiteral("SELECT MIN(RecId) FROM Surveys")).toLongLong();
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(d.Conn, survey);
    const AnswerSpan span = ReadAnswerSpan(d.Conn, survey);
    WorksheetRequest r;
    r.survey = survey;
    // The period covers the first to the last day with answers, so the build includes every
    // answer.
    r.period = Period::wholeDays(span.first.date(), span.last.date());
    const WorksheetOutcome built = BuildWorksheetTable(d.Conn, r, qs);
    // More rows than respondents means some respondents have several lines whose order matters.
    ASSERT_GT(built.rows, built.respondents); // respondents with several lines
    d.TWorksheet.setDisplayLabels(WorksheetDisplayLabels(qs));
    d.TWorksheet.close();
    d.TWorksheet.open();
    ASSERT_EQ(d.TWorksheet.columns().size(), qs.size() + 2); // the numbering is no column of the view
    const QString fromTable = home() + QStringLiteral("/table.csv");
    const QString direct = home() + QStringLiteral("/direct.csv");
    EXPECT_EQ(ExportWorksheetCsv(d.Conn, d.TWorksheet.columns(), false, fromTable), built.rows);
    WriteWorksheetCsv(d.Conn, r, qs, direct);
    QFile a(fromTable), b(direct);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray table = a.readAll(), answers = b.readAll();
    // On a mismatch, reports the offset of the first byte that differs, found with std::mismatch.
    EXPECT_TRUE(table == answers) << "the first difference at byte "
                                  << std::mismatch(table.begin(), table.end(), answers.begin(), answers.end()).first -
                                         table.begin();
}

// The long passes read and write through the server's client library; were its handle not found
// they would quietly fall back to Qt's driver at many times the cost.
TEST_F(PostgreSqlTest, LongPassesReachTheServersOwnClientHandle)
{
    TData& d = open(QStringLiteral("EN-US"));
    // The handle exists while the database is open and is gone once it is closed.
    EXPECT_NE(PostgreSqlNativeHandle(d.Conn), nullptr);
    d.CloseDatabase();
    EXPECT_EQ(PostgreSqlNativeHandle(d.Conn), nullptr);
}

// The worksheet's rows reach PostgreSQL as COPY text: every byte that text form treats specially
// comes back as it went in, NULL stays apart from an empty text, and a refused row names the
// server's reason while the rows of earlier flushes stay in the transaction.
TEST_F(PostgreSqlTest, RowsCopiedInComeBackByteForByte)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    db.exec(QStringLiteral("CREATE TABLE Copied (N BIGINT, T VARCHAR(20))"));
    // The texts cover a tab, a newline, a carriage return, a backslash before a literal \N, an
    // empty text, a null array, multi-byte UTF-8 and the two bytes backslash and dot; each must
    // survive COPY's text escaping.
    const QList<QByteArray> texts{QByteArray("plain"), QByteArray("tab\there"),      QByteArray("two\nlines\r\n"),
                                  QByteArray("back\\slash\\N"), QByteArray(""), QByteArray(),
                                  QStringLiteral("São 😀").toUtf8(), QByteArray("\\.")};
    db.beginTransaction();
    PgCopyWriter copy(PostgreSqlNativeHandle(db), QStringLiteral("COPY Copied (N, T) FROM STDIN"));
    for (int i = 0; i < texts.size(); ++i) {
        copy.addInt64(i);
        copy.addText(texts[i]);
        copy.endRow();
        // Flushing after the fourth row sends the rows in two batches, so escaping must hold
        // across a flush boundary.
        if (i == 3)
            copy.flush();
    }
    copy.flush();
    db.commit();
    RowReader r(db, QStringLiteral("SELECT N, T FROM Copied ORDER BY N"));
    int n = 0;
    while (r.next()) {
        ASSERT_LT(n, texts.size());
        EXPECT_EQ(r.toInt64(0), n);
        // The empty text at index 4 comes back non-null and the null array at index 5 comes back
        // null, so the two stay apart through COPY.
        EXPECT_EQ(r.textOrNull(1).isNull(), texts[n].isNull()) << n;
        EXPECT_EQ(r.textOrNull(1), texts[n]) << n;
        ++n;
    }
    EXPECT_EQ(n, texts.size());

    db.beginTransaction();
    copy.addInt64(100);
    // Twenty-one bytes against VARCHAR(20): the server refuses the row when it is flushed, and the
    // error names the width 20.
    copy.addText(QByteArray(21, 'x'));
    copy.endRow();
    try {
        copy.flush();
        FAIL() << "an over-long text was copied in";
    } catch (const QuillonError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("20"))) << e.message().toStdString();
    }
    db.rollback();
    // After the rollback the table still holds the eight rows committed earlier, and the refused
    // row is gone.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Copied")).toInt(), texts.size());
}

} // namespace
