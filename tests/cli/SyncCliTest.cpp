/*
 * Runs the command-line program against a loopback HTTP server that the test itself hosts,
 * covering upload, download and import. The server lives in this process, so `cli` keeps spinning
 * the event loop while the child runs; otherwise no request would be answered. `settings` writes
 * the program's ini file with the endpoint and a base64-encoded password, and `answerDownload`
 * installs a handler that gives a chosen reply to the responses request and a generic reply to
 * anything else. The tests inspect the requests the server recorded, the printed log, the exit
 * codes, and the database through `query`.
 */
#include "Database.h"
#include "LoopbackHttpServer.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

using namespace quillon;
using namespace quillon::test;

namespace {

// quillon-cli against a loopback service that this test serves while the program runs.
class SyncCliTest : public TestHome
{
protected:
    // The base setup runs first, then the server starts; the endpoints written by each test come
    // from its URL.
    void SetUp() override
    {
        TestHome::SetUp();
        ASSERT_TRUE(server.start());
    }
    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };
    // The child is polled in 10 ms slices with the event loop run between them, because the
    // loopback server is served by this process. A plain blocking wait would leave the program's
    // requests unanswered until the 60 second limit.
    Run cli(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(QUILLON_CLI), args);
        QElapsedTimer t;
        t.start();
        while (p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
            p.waitForFinished(10);
            QCoreApplication::processEvents();
        }
        // A child still running after 60 seconds only fails this check; its partial output is
        // still returned.
        EXPECT_EQ(p.state(), QProcess::NotRunning);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Empty user or password strings give empty values in the ini file, which is the case of
    // missing credentials.
    void settings(const QString& endpoint, const QString& user = QStringLiteral("ana"),
                  const QString& password = QStringLiteral("pa55word"))
    {
        QDir().mkpath(home() + QStringLiteral("/.config/Norvane/Quillon"));
        QFile ini(home() + QStringLiteral("/.config/Norvane/Quillon/Quillon.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Lines end in CR LF, and the password is written as base64 of its UTF-8 bytes, never in
        // clear.
        ini.write(QStringLiteral("[Options]\r\nLanguage=EN-US\r\n[WebService]\r\nUsername=%1\r\nPassword=%2\r\n"
                                 "Endpoint=%3\r\n")
                      .arg(user, QString::fromLatin1(password.toUtf8().toBase64()), endpoint)
                      .toUtf8());
    }
    QString dataFile(const QString& name) const { return home() + QStringLiteral("/Documents/Quillon/") + name; }
    // Opens a fresh connection for each query, so it sees whatever the child process committed.
    QVariant query(const QString& sql)
    {
        Database db(QStringLiteral("check"));
        db.setConnectionString(
            QStringLiteral("Provider=QSQLITE;Data Source=%1;").arg(dataFile(QStringLiteral("Quillon.db"))));
        db.connect();
        return db.scalar(sql);
    }
    void answerDownload(const QByteArray& reply)
    {
        // The reply is captured by value, so the handler stays valid after the caller's buffer is
        // gone. Only a request whose body asks for responses gets it; every other request, such as
        // a delete, gets a plain DataFile reply.
        server.handler = [reply](const HttpRequest& r) {
            if (r.body.contains("<Request>Responses</Request>"))
                return HttpAnswer{200, "OK", "text/xml", reply, 0};
            return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>x</DataFile>"), 0};
        };
    }
    LoopbackHttpServer server;
};

TEST_F(SyncCliTest, UploadSendsTheFiveDocumentsOfTheSurveyAndPrintsTheLog)
{
    settings(server.url());
    // With 0 respondents the demo leaves a survey to upload but no answers.
    ASSERT_EQ(cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("0")}).code, 0);
    // The third multipart part carries the uploaded file. The reply echoes its base name with a
    // size of 10 bytes, which the log then prints.
    server.handler = [](const HttpRequest& r) {
        const QByteArray name = r.parts().value(2).fileName;
        return HttpAnswer{200, "OK", "text/xml",
                          ServiceReplyXml("<DataFile>" + name.mid(name.lastIndexOf('/') + 1) +
                                          "</DataFile><TotalBytes>10</TotalBytes>"),
                          0};
    };
    const Run r = cli({QStringLiteral("upload"), QStringLiteral("--survey"), QStringLiteral("1")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // One request for each of the five survey documents.
    ASSERT_EQ(server.requests.size(), 5);
    QStringList names;
    for (const HttpRequest& q : server.requests)
        names << QString::fromUtf8(q.parts().value(2).fileName);
    QStringList expected;
    for (const char* f : {"Surveys.xml", "Questions.xml", "Choices.xml", "Conditionals.xml", "Operators.xml"})
        expected << dataFile(QString::fromLatin1(f));
    // The part's file name is the full local path of each document, and the order is fixed.
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(r.out.contains(QLatin1String("> Preparing the Survey\""))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("     Quillon WS version 2.1: Operators.xml (10 bytes)\r\n")));
    EXPECT_TRUE(r.out.contains(QLatin1String("> Synchronization support deactivated.")));
    // The password given in settings must appear in neither stream.
    EXPECT_FALSE(r.out.contains(QLatin1String("pa55word")));
    EXPECT_FALSE(r.err.contains(QLatin1String("pa55word")));
    // Uploading leaves the local copies of the documents in place.
    EXPECT_TRUE(QFile::exists(dataFile(QStringLiteral("Questions.xml"))));
}

TEST_F(SyncCliTest, UsageAndFailuresGiveTheirExitCodes)
{
    settings(server.url());
    // A missing or non-numeric survey, an extra argument, and an extra argument after --lang are
    // all usage errors, with exit code 2.
    EXPECT_EQ(cli({QStringLiteral("upload")}).code, 2);
    EXPECT_EQ(cli({QStringLiteral("upload"), QStringLiteral("--survey"), QStringLiteral("x")}).code, 2);
    EXPECT_EQ(cli({QStringLiteral("download"), QStringLiteral("extra")}).code, 2);
    EXPECT_EQ(
        cli({QStringLiteral("import"), QStringLiteral("--lang"), QStringLiteral("EN-US"), QStringLiteral("x")}).code,
        2);
    // The database is checked after only the usage errors, before any run that gets past argument
    // checks.
    EXPECT_FALSE(QFile::exists(dataFile(QStringLiteral("Quillon.db")))) << "a usage error opens nothing";
    Run r = cli({QStringLiteral("upload"), QStringLiteral("--survey"), QStringLiteral("42")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("no survey with RecId 42"))) << r.err.toStdString();

    // the service refuses the user: the log shows its message, the exit code says so
    answerDownload(ServiceReplyXml("<Error>Invalid username or password</Error>"));
    r = cli({QStringLiteral("download")});
    EXPECT_EQ(r.code, 1);
    // The service's own error text is relayed in the log behind the version prefix, while standard
    // error only says the sync did not complete.
    EXPECT_TRUE(r.out.contains(QLatin1String("     Quillon WS version 2.1: Invalid username or password")))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("did not complete")));

    // no credentials in the settings
    settings(server.url(), QString(), QString());
    r = cli({QStringLiteral("download")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(QLatin1String("> Invalid username or password!")));
    // With no credentials, the log says they are invalid and standard error points to the settings
    // section to fill in.
    EXPECT_TRUE(r.err.contains(QLatin1String("[WebService]")));

    // the service is down: the probe of its host finds nothing and no request is sent
    const QString url = server.url();
    // The URL is kept before stopping so the settings can point to a port where nothing answers.
    server.stop();
    settings(url);
    r = cli({QStringLiteral("download")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("is not answering"))) << r.err.toStdString();
    // The host probe fails before any request, so the log never reaches the request step.
    EXPECT_FALSE(r.out.contains(QLatin1String("> Requesting collected responses...")));
}

TEST_F(SyncCliTest, DownloadImportsAndAFailedRecordIsReportedOnStandardError)
{
    settings(server.url());
    ASSERT_EQ(cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("0")}).code, 0);
    // Session 7 holds one valid answer; session 8 refers to question 99999, which does not exist,
    // so storing it breaks a foreign key.
    answerDownload(ServiceReplyXml(
        "<DataFile>Responses</DataFile><Session Id=\"7\" Operator=\"op1\"><Responses><Respondent>1</Respondent>"
        "<Question>1</Question><Answer>ok</Answer></Responses></Session><Session Id=\"8\"><Responses>"
        "<Respondent>1</Respondent><Question>99999</Question><Answer>x</Answer></Responses></Session>"));
    const Run r = cli({QStringLiteral("download")});
    // One record failing makes the whole run exit 1 even though the other session was stored.
    EXPECT_EQ(r.code, 1) << "a record was not stored";
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("FOREIGN KEY"), Qt::CaseInsensitive)) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("[7] op1: 1 records"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("> Processing collected data by op1...")));
    ASSERT_EQ(server.requests.size(), 2) << "the download and the delete of the stored session only";
    // The delete names session 7's file only; session 8 was not stored and is not deleted on the
    // service.
    EXPECT_TRUE(server.requests[1].body.contains("DataFile=\"Responses_7.xml\""));
}

TEST_F(SyncCliTest, ImportReadsThePendingFilesAndKeepsABrokenOne)
{
    settings(server.url());
    ASSERT_EQ(cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("0")}).code, 0);
    QFile f(dataFile(QStringLiteral("Responses.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A pending responses file in the data folder is what import reads; the wrapper element's name
    // does not matter to it.
    f.write("<x><Responses><Respondent>3</Respondent><Question>1</Question><Answer>a</Answer></Responses></x>");
    f.close();
    Run r = cli({QStringLiteral("import")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("   Responses 100%"))) << r.out.toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 1);
    // A file imported in full is removed.
    EXPECT_FALSE(f.exists());

    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not xml at all");
    f.close();
    r = cli({QStringLiteral("import")});
    EXPECT_EQ(r.code, 1);
    // A file that cannot be parsed is renamed with a .bad- suffix and kept, and the log names the
    // new file.
    EXPECT_TRUE(r.out.contains(QLatin1String("Responses.xml.bad-"))) << r.out.toStdString();
    EXPECT_EQ(QDir(dataFile(QString())).entryList({QStringLiteral("Responses.xml.bad-*")}).size(), 1);
    // Import works on local files only and never calls the service.
    EXPECT_TRUE(server.requests.isEmpty());
}

// Ten rounds each write 40 responses and 40 complements, then start two imports at the same
// moment. The database must grow by exactly one copy of the files each round: no loss and no
// double import.
TEST_F(SyncCliTest, TwoImportsAtOnceStoreTheFilesOnce)
{
    settings(server.url());
    ASSERT_EQ(cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("0")}).code, 0);
    constexpr int kRespondents = 40;
    for (int round = 0; round < 10; ++round) {
        QByteArray responses = "<x>";
        QByteArray complements = "<x>";
        for (int r = 1; r <= kRespondents; ++r) {
            responses += "<Responses><Respondent>" + QByteArray::number(r) +
                         "</Respondent><Question>1</Question>"
                         "<Answer>round " +
                         QByteArray::number(round) + "</Answer></Responses>";
            // Every round reuses respondents 1 to 40; only the answer text differs.
            complements += "<Complements><Respondent>" + QByteArray::number(r) +
                           "</Respondent><Question>1</Question><Answer>c</Answer></Complements>";
        }
        for (const auto& [name, bytes] :
             {std::pair{"Responses.xml", responses + "</x>"}, std::pair{"Complements.xml", complements + "</x>"}}) {
            // The QFile goes out of scope at the end of each iteration, which flushes and closes
            // the file before the imports start.
            QFile f(dataFile(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QProcess a, b;
        a.start(QStringLiteral(QUILLON_CLI), {QStringLiteral("import")});
        b.start(QStringLiteral(QUILLON_CLI), {QStringLiteral("import")});
        ASSERT_TRUE(a.waitForFinished(60000));
        ASSERT_TRUE(b.waitForFinished(60000));
        EXPECT_EQ(a.exitCode(), 0) << round << a.readAllStandardOutput().toStdString()
                                   << a.readAllStandardError().toStdString();
        EXPECT_EQ(b.exitCode(), 0) << round << b.readAllStandardOutput().toStdString()
                                   << b.readAllStandardError().toStdString();
        // After round 2, for example, there must be 40 × 3 = 120 rows.
        EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), kRespondents * (round + 1))
            << "round " << round;
        EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Complements")).toInt(), kRespondents * (round + 1))
            << "round " << round;
        // The distinct respondent count also grows by 40 each round. The same numbers 1 to 40 are
        // therefore stored as new respondents each time, not merged into earlier ones.
        EXPECT_EQ(query(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Complements")).toInt(),
                  kRespondents * (round + 1));
        EXPECT_FALSE(QFile::exists(dataFile(QStringLiteral("Responses.xml"))));
        EXPECT_FALSE(QFile::exists(dataFile(QStringLiteral("Complements.xml"))));
        // Stops at the first failing round so one fault does not repeat ten times.
        if (HasFailure())
            break;
    }
}

} // namespace
