/*
 * Runs the sync service as a separate process and checks its behaviour over HTTP: uploads,
 * downloads, deletes, refusals, compression choices, endpoint rules, body size limits, shutdown
 * and command-line options. The ServiceTest fixture supplies the running service, its data folder,
 * a users file and request helpers (upload, download, remove, postXml), and device runs that fill
 * a user's sessions folder. Many tests take a Snapshot of the data folder before refused requests
 * and compare it afterwards, so any stray write or delete shows up as a difference. Error replies
 * are recognised by their body's shape, because they still carry status 200.
 */
#include "ToolsFixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <iostream>
#include <zlib.h>

using namespace quillon::test;

namespace {

// Loaded once at static initialisation and shared by every test: a valid upload body, cut in half
// for the truncated-content case and used again as each user's upload when testing user folders.
const QByteArray kSurvey = ReadBytes(SurveyFixture(QStringLiteral("Surveys.xml")));

// A gzip or zlib stream unpacked; empty when it is not a whole, valid one.
QByteArray Inflate(const QByteArray& packed)
{
    // Window bits 15 + 32 let zlib detect either a gzip or a zlib header, so one routine unpacks
    // both the "gzip" and the "deflate" replies, since HTTP's deflate is zlib-wrapped.
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return {};
    QByteArray out;
    // zlib's next_in is not a const pointer, so the cast is needed; inflate only reads the input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    int rc = Z_OK;
    // Each round adds 1 MiB of room, and the loop exits on Z_STREAM_END or on any error; for
    // example, a 2.5 MiB body takes three rounds, and the last leaves about 0.5 MiB unused, which
    // the resize below trims.
    while (rc == Z_OK) {
        const qsizetype used = out.size();
        out.resize(used + 1024 * 1024);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = 1024 * 1024;
        rc = inflate(&z, Z_NO_FLUSH);
        // Shrinks the buffer back by the space inflate left unused, so out holds only real output
        // between rounds.
        out.resize(out.size() - qsizetype(z.avail_out));
    }
    inflateEnd(&z);
    // Input left over after the stream's end, or a stream that never ends, yields an empty array,
    // which then fails the comparison with the reference reply.
    return rc == Z_STREAM_END && z.avail_in == 0 ? out : QByteArray();
}

// Cuts the reply at its first SyncStamp element, which varies between requests, so two replies can
// be compared for equal content; everything after it, the closing root tag included, is dropped
// too, and a reply without a stamp is returned whole.
QByteArray WithoutStamp(QByteArray reply)
{
    const qsizetype at = reply.indexOf("<SyncStamp>");
    return at < 0 ? reply : reply.left(at);
}

// The service reports errors as status 200 with a root holding exactly Error then SyncStamp; an
// empty containing skips the message check and tests only that shape.
void ExpectError(const HttpReply& reply, const QString& containing = {})
{
    EXPECT_EQ(reply.status, 200);
    const ServiceDoc d = ParseReply(reply);
    EXPECT_EQ(d.childNames, QStringList({QStringLiteral("Error"), QStringLiteral("SyncStamp")}))
        << reply.body.toStdString();
    EXPECT_FALSE(d.child(QStringLiteral("Error")).isEmpty());
    if (!containing.isEmpty()) {
        EXPECT_TRUE(d.child(QStringLiteral("Error")).contains(containing)) << reply.body.toStdString();
    }
}

TEST_F(ServiceTest, UploadKeepsEachDocumentUnderItsUserByTheLastPartOfTheClientPath)
{
    // Each document is sent with a Unix-style client path, and only its last part decides where it
    // lands in the user's upload folder; the reply echoes that name and the byte count.
    for (const QString& name : kUploadNames) {
        const QByteArray content = ReadBytes(SurveyFixture(name));
        const HttpReply reply =
            upload(QStringLiteral("alice"), kPassword, QStringLiteral("/home/ana/Documents/Quillon/") + name, content);
        ASSERT_EQ(reply.status, 200);
        const ServiceDoc d = ParseReply(reply);
        EXPECT_EQ(d.childNames,
                  QStringList({QStringLiteral("DataFile"), QStringLiteral("TotalBytes"), QStringLiteral("SyncStamp")}));
        EXPECT_EQ(d.child(QStringLiteral("DataFile")), name);
        EXPECT_EQ(d.child(QStringLiteral("TotalBytes")), QString::number(content.size()));
        EXPECT_EQ(ReadBytes(userDir() + QStringLiteral("/upload/") + name), content) << name.toStdString();
    }
    // A Windows client's path, and the next upload replaces the document.
    const QByteArray next = "<?xml version=\"1.0\" standalone=\"yes\"?><Survey Username=\"alice\" Password=\"\"/>";
    // Backslashes also split the path, so this replaces the Surveys.xml stored above instead of
    // making a new file.
    const HttpReply reply = upload(QStringLiteral("alice"), kPassword,
                                   QStringLiteral("C:\\Users\\ana\\Documents\\Quillon\\Surveys.xml"), next);
    EXPECT_EQ(ParseReply(reply).child(QStringLiteral("TotalBytes")), QString::number(next.size()));
    EXPECT_EQ(ReadBytes(userDir() + QStringLiteral("/upload/Surveys.xml")), next);
    // The count shows the replacement added no file next to the earlier uploads.
    EXPECT_EQ(Snapshot(userDir()).size(), 5);
}

TEST_F(ServiceTest, RefusedUploadsStoreNothing)
{
    // A first good upload gives the refused ones below a stored document they must leave alone.
    ASSERT_EQ(ParseReply(upload(QStringLiteral("alice"), kPassword, QStringLiteral("Surveys.xml"), kSurvey))
                  .childNames.size(),
              3);
    const QMap<QString, QByteArray> before = Snapshot(data());
    // Nested entities that would expand if resolved, and they must be refused because of the
    // DOCTYPE.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE Survey [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><Survey><Surveys><Name>&b;</Name></Surveys></Survey>";
    // A nullopt field is left out of the request entirely, which the service treats differently
    // from an empty value; a null message checks only the error's shape.
    struct Case
    {
        const char* what;
        std::optional<QString> user;
        std::optional<QString> password;
        std::optional<QString> fileName;
        QByteArray content;
        const char* message;
    };
    const QString alice = QStringLiteral("alice");
    const QString surveys = QStringLiteral("/tmp/Surveys.xml");
    const QByteArray changed = "<Survey><Surveys><Name>changed</Name></Surveys></Survey>";
    const Case cases[] = {
        {"wrong password", alice, QStringLiteral("wrong-pw"), surveys, changed, "Invalid username or password"},
        {"password of another user", alice, QStringLiteral("bob-pw"), surveys, changed, "Invalid username or password"},
        {"password with other case", alice, kPassword.toUpper(), surveys, changed, "Invalid username or password"},
        {"password cut short", alice, kPassword.chopped(1), surveys, changed, "Invalid username or password"},
        {"empty password", alice, QString(), surveys, changed, "Invalid username or password"},
        {"unknown user", QStringLiteral("carol"), kPassword, surveys, changed, "Invalid username or password"},
        {"user name differs in case", QStringLiteral("Alice"), kPassword, surveys, changed,
         "Invalid username or password"},
        {"no password field", alice, std::nullopt, surveys, changed, "Malformed"},
        {"no user field", std::nullopt, kPassword, surveys, changed, "Malformed"},
        {"no file part", alice, kPassword, std::nullopt, changed, "Malformed"},
        {"a name that is not an upload document", alice, kPassword, QStringLiteral("Responses.xml"), changed,
         "Responses.xml"},
        {"a name in other case", alice, kPassword, QStringLiteral("surveys.xml"), changed, "surveys.xml"},
        {"a path ending in ..", alice, kPassword, QStringLiteral("Surveys.xml/.."), changed, nullptr},
        {"a path out of the folder", alice, kPassword, QStringLiteral("..\\..\\users.txt"), changed, "users.txt"},
        {"an empty file name", alice, kPassword, QString(), changed, nullptr},
        {"content that is not XML", alice, kPassword, surveys, "Surveys;Name\n1;x\n", "Malformed data file"},
        {"content cut off", alice, kPassword, surveys, kSurvey.left(kSurvey.size() / 2), "Malformed data file"},
        {"empty content", alice, kPassword, surveys, QByteArray(), "Malformed data file"},
        {"content with a DOCTYPE", alice, kPassword, surveys, laughs, "document type"},
        {"content with another root", alice, kPassword, surveys, "<Responses/>", "Survey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectError(upload(c.user, c.password, c.fileName, c.content),
                    c.message ? QString::fromUtf8(c.message) : QString());
    }
    // The whole data tree, the first upload included, must be byte-for-byte unchanged after every
    // refusal.
    EXPECT_EQ(Snapshot(data()), before);
}

TEST_F(ServiceTest, WithoutAUsersFileEveryRequestIsRefused)
{
    // Without the users file, placeSurvey and the device run still produce data offline, but the
    // service must refuse every request.
    ASSERT_TRUE(QFile::remove(usersFile()));
    placeSurvey();
    ASSERT_EQ(device({QStringLiteral("--user"), QStringLiteral("alice")}).code, 0);
    const QMap<QString, QByteArray> before = Snapshot(data());
    ExpectError(upload(QStringLiteral("alice"), kPassword, QStringLiteral("Surveys.xml"), kSurvey),
                QStringLiteral("Invalid username or password"));
    ExpectError(download(QStringLiteral("alice"), kPassword), QStringLiteral("Invalid username or password"));
    ExpectError(remove(QStringLiteral("alice"), kPassword, QStringLiteral("Responses_1.xml")));
    // Comment lines, blank lines and lines without a tab name nobody either.
    WriteBytes(usersFile(), "# alice\ts3cr&t \"x\"\n\nalice s3cr&t \"x\"\n");
    ExpectError(download(QStringLiteral("alice"), kPassword), QStringLiteral("Invalid username or password"));
    ExpectError(download(QStringLiteral("# alice"), kPassword), QStringLiteral("Invalid username or password"));
    QFile::remove(usersFile());
    EXPECT_EQ(Snapshot(data()), before);
}

TEST_F(ServiceTest, UserFoldersAreNamesOnlyWhenTheyAreSafe)
{
    // Each user name is paired with the folder the service must use: plain names as they are,
    // other names as "u_" plus the hex of their UTF-8 bytes, for example "josé" becomes 6a 6f 73
    // c3 a9, giving u_6a6f73c3a9.
    const struct
    {
        QString user;
        QString folder;
    } users[] = {
        {QStringLiteral("Bob.Smith-2_x"), QStringLiteral("Bob.Smith-2_x")},
        {QStringLiteral("josé"), QStringLiteral("u_6a6f73c3a9")},
        {QStringLiteral(".."), QStringLiteral("u_2e2e")},
        {QStringLiteral("."), QStringLiteral("u_2e")},
        {QStringLiteral("../../evil"), QStringLiteral("u_2e2e2f2e2e2f6576696c")},
        {QStringLiteral("a b"), QStringLiteral("u_612062")},
        // "u_" starts only the encoded forms
        {QStringLiteral("u_2e2e"), QStringLiteral("u_755f32653265")},
        {QStringLiteral("u_"), QStringLiteral("u_755f")},
        {QStringLiteral("U_2e2e"), QStringLiteral("U_2e2e")},
        // at most 255 bytes: spelt out while it fits, a digest beyond
        {QString(255, QLatin1Char('b')), QString(255, QLatin1Char('b'))},
        {QString(126, QLatin1Char(' ')), QStringLiteral("u_") + QString(126, QLatin1Char(' ')).toUtf8().toHex()},
        {QString(256, QLatin1Char('b')),
         QStringLiteral("u_sha256_") +
             QString::fromLatin1(QCryptographicHash::hash(QByteArray(256, 'b'), QCryptographicHash::Sha256).toHex())},
        {QString(100, QChar(0x00E9)),
         QStringLiteral("u_sha256_") +
             QString::fromLatin1(
                 QCryptographicHash::hash(QString(100, QChar(0x00E9)).toUtf8(), QCryptographicHash::Sha256).toHex())},
    };
    // The users file must still be read correctly with a leading byte-order mark and CR LF line
    // ends.
    QByteArray lines = "\xEF\xBB\xBF"; // as some editors save it: a byte-order mark and CR LF
    for (const auto& u : users)
        lines += u.user.toUtf8() + "\tpw-" + QByteArray::number(qHash(u.user)) + "\r\n";
    WriteBytes(usersFile(), lines);
    // The expected tree starts from the current state, users file included, and gains one upload
    // per user.
    QMap<QString, QByteArray> expected = Snapshot(data());
    for (const auto& u : users) {
        SCOPED_TRACE(u.user.toStdString());
        const HttpReply reply = upload(u.user, QStringLiteral("pw-") + QString::number(qHash(u.user)),
                                       QStringLiteral("Surveys.xml"), kSurvey);
        EXPECT_EQ(ParseReply(reply).child(QStringLiteral("DataFile")), QStringLiteral("Surveys.xml"));
        expected.insert(QStringLiteral("users/") + u.folder + QStringLiteral("/upload/Surveys.xml"), kSurvey);
    }
    EXPECT_EQ(Snapshot(data()), expected);
}

TEST_F(ServiceTest, UserNamesThatOnceSharedAFolderOrWereTooLongEachHaveTheirOwn)
{
    // ".." and "u_2e2e" once shared a folder; a long name outside the plain alphabet spelt in hex
    // passed the file system's 255 bytes and could not upload at all.
    const struct
    {
        QString user;
        // Every user gets a different session count, so a download that returns the right count
        // shows the folders were not shared.
        int sessions;
    } users[] = {
        {QStringLiteral(".."), 1},
        {QStringLiteral("u_2e2e"), 2},
        {QString(100, QChar(0x00E9)), 3},
        {QStringLiteral("demo"), 4},
    };
    QByteArray lines;
    for (const auto& u : users)
        lines += u.user.toUtf8() + "\tpw-" + QByteArray::number(u.sessions) + "\n";
    WriteBytes(usersFile(), lines);
    for (const auto& u : users) {
        SCOPED_TRACE(u.user.left(10).toStdString());
        const QString password = QStringLiteral("pw-%1").arg(u.sessions);
        for (const QString& name : kUploadNames)
            ASSERT_EQ(ParseReply(upload(u.user, password, name, ReadBytes(SurveyFixture(name))))
                          .child(QStringLiteral("DataFile")),
                      name);
        const ProcessRun run =
            device({QStringLiteral("--user"), u.user, QStringLiteral("--sessions"), QString::number(u.sessions),
                    QStringLiteral("--respondents"), QStringLiteral("2")});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
    }
    // Four users give four folders; a shared or failed folder would change the count.
    EXPECT_EQ(QDir(data() + QStringLiteral("/users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 4);
    EXPECT_TRUE(QFileInfo::exists(userDir(QStringLiteral("demo")) + QStringLiteral("/sessions/Responses_4.xml")))
        << "a plain name stays its own folder";
    // Each sees its own sessions only, and cannot delete another's.
    for (const auto& u : users) {
        SCOPED_TRACE(u.user.left(10).toStdString());
        const QString password = QStringLiteral("pw-%1").arg(u.sessions);
        const ServiceDoc d = ParseReply(download(u.user, password));
        EXPECT_EQ(d.root.elementsByTagName(QStringLiteral("Session")).size(), u.sessions);
        // The next id is asked for: ".." with 1 session asks for Responses_2.xml, which only
        // "u_2e2e" has, and must still get "not found"; demo's Responses_5.xml exists nowhere.
        ExpectError(remove(u.user, password, QStringLiteral("Responses_%1.xml").arg(u.sessions + 1)),
                    QStringLiteral("not found"));
    }
}

TEST_F(ServiceTest, ABacklogOfMegabytesReachesAClientThatWaitsFiveSecondsAtMost)
{
    placeSurvey();
    // Twenty modest sessions then one of 2500 respondents give 21 sessions and a reply of several
    // megabytes.
    for (const auto& [sessions, respondents] : {std::pair{20, 60}, std::pair{1, 2500}}) {
        const ProcessRun run =
            device({QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--sessions"),
                    QString::number(sessions), QStringLiteral("--respondents"), QString::number(respondents)});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
    }
    qint64 total = 0;
    for (const QFileInfo& info : QDir(userDir() + QStringLiteral("/sessions")).entryInfoList(QDir::Files))
        total += info.size();

    struct Case
    {
        const char* what;
        std::optional<QByteArray> acceptEncoding; // none: the network stack's own, unpacked by it
        QByteArray coding;                        // the Content-Encoding expected
    };
    // "gzip;q=0" refuses gzip, so the service must fall back to deflate; a coding it cannot make,
    // such as br, gets an unpacked reply.
    const Case cases[] = {
        {"the client's own list", "gzip, deflate, identity", "gzip"},
        {"deflate only", "deflate", "deflate"},
        {"gzip refused, deflate taken", "gzip;q=0, deflate;q=0.5", "deflate"},
        {"identity", "identity", ""},
        {"a coding the service does not make", "br", ""},
        {"the network stack's default", std::nullopt, ""},
    };
    QByteArray first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QNetworkRequest request(m_url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml");
        if (c.acceptEncoding)
            request.setRawHeader("Accept-Encoding", *c.acceptEncoding);
        // As the client waits: the read time-out starts again whenever bytes arrive.
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply =
            m_network.post(request, requestBody(QStringLiteral("alice"), kPassword, "<Request>Responses</Request>"));
        QEventLoop loop;
        QTimer readLimit;
        readLimit.setSingleShot(true);
        bool timedOut = false;
        qint64 firstByte = -1;
        QByteArray body;
        // Fires only after five seconds without any bytes; the abort then ends the loop through
        // finished, and timedOut makes the case fail.
        QObject::connect(&readLimit, &QTimer::timeout, [&] {
            timedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, [&] {
            if (firstByte < 0)
                firstByte = clock.elapsed();
            // Restarting on every chunk makes the limit apply to gaps between bytes, not to the
            // whole transfer.
            readLimit.start(5000);
            body += reply->readAll();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        readLimit.start(5000);
        loop.exec();
        // Bytes that came in with the final signal are only readable while the reply is still
        // open, which it is not after an abort.
        if (reply->isOpen())
            body += reply->readAll();
        // Timings are printed, not asserted, so slow machines only show them in the log.
        std::cout << "[          ] " << c.what << ": first byte after " << firstByte << " ms, " << body.size()
                  << " bytes after " << clock.elapsed() << " ms" << std::endl;
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        if (c.acceptEncoding) {
            EXPECT_EQ(reply->rawHeader("Content-Encoding"), c.coding);
        }
        // With no explicit header, Qt's network stack unpacks the body itself, so only a coding
        // the test asked for needs Inflate.
        const QByteArray plain = c.coding.isEmpty() ? body : Inflate(body);
        reply->deleteLater();
        // The first case's unpacked reply becomes the reference that every later coding must
        // match, stamp aside.
        if (first.isEmpty()) {
            first = plain;
            continue;
        }
        EXPECT_EQ(WithoutStamp(plain), WithoutStamp(first)) << "the same reply whatever the coding";
    }

    // The reference reply is parsed as a 200 answer so its totals and sessions can be checked
    // once.
    const ServiceDoc d = ParseReply({200, QNetworkReply::NoError, first});
    EXPECT_EQ(d.child(QStringLiteral("TotalBytes")), QString::number(total));
    const QDomNodeList sessions = d.root.elementsByTagName(QStringLiteral("Session"));
    // The big session is the 21st, with Id 21; its records are compared with the files on disk so
    // nothing is lost in the large transfer.
    ASSERT_EQ(sessions.size(), 21);
    const QDomElement big = sessions.at(20).toElement();
    EXPECT_EQ(big.attribute(QStringLiteral("Id")), QStringLiteral("21"));
    for (const QString& kind : {QStringLiteral("Responses"), QStringLiteral("Complements")}) {
        const auto file = ReadSessionFile(sessionFile(kind + QStringLiteral("_21.xml")), kind);
        ASSERT_TRUE(file);
        // Response records must number at least one per respondent, and complements at least one.
        EXPECT_GE(file->records.size(), kind == QLatin1String("Responses") ? 2500 : 1);
        EXPECT_EQ(RecordsIn(big, kind), file->records) << kind.toStdString();
    }
}

TEST_F(ServiceTest, DownloadServesTheWaitingSessionsInIdOrderWithTheirRecords)
{
    placeSurvey();
    // Eleven sessions make ids 10 and 11 exist, so a text sort, which would put 10 right after 1,
    // would fail the order check.
    ProcessRun run = device({QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--sessions"),
                             QStringLiteral("11"), QStringLiteral("--respondents"), QStringLiteral("3")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // Another user's sessions are not alice's.
    placeSurvey(QStringLiteral("bob"));
    ASSERT_EQ(device({QStringLiteral("--user"), QStringLiteral("bob")}).code, 0);

    // TotalBytes must equal the summed size of alice's session files as they sit on disk.
    qint64 total = 0;
    for (const QFileInfo& info : QDir(userDir() + QStringLiteral("/sessions")).entryInfoList(QDir::Files))
        total += info.size();
    const HttpReply reply = download(QStringLiteral("alice"), kPassword);
    ASSERT_EQ(reply.status, 200);
    const ServiceDoc d = ParseReply(reply);
    EXPECT_EQ(d.childNames.mid(0, 2), QStringList({QStringLiteral("DataFile"), QStringLiteral("TotalBytes")}));
    EXPECT_EQ(d.child(QStringLiteral("DataFile")), QStringLiteral("Responses"));
    EXPECT_EQ(d.child(QStringLiteral("TotalBytes")), QString::number(total));

    const QDomNodeList sessions = d.root.elementsByTagName(QStringLiteral("Session"));
    ASSERT_EQ(sessions.size(), 11);
    int withComplements = 0;
    for (int i = 0; i < sessions.size(); ++i) {
        const QDomElement session = sessions.at(i).toElement();
        const QString id = QString::number(i + 1);
        SCOPED_TRACE(id.toStdString());
        // Sessions must be direct children of the root, not nested inside one another.
        EXPECT_EQ(session.parentNode(), d.root);
        EXPECT_EQ(session.attribute(QStringLiteral("Id")), id) << "numeric order, 10 after 9";
        const auto responses =
            ReadSessionFile(sessionFile(QStringLiteral("Responses_%1.xml").arg(id)), QStringLiteral("Responses"));
        ASSERT_TRUE(responses);
        for (const QString& attribute : kSessionAttributes)
            EXPECT_EQ(session.attribute(attribute, QStringLiteral("<missing>")), responses->root.attribute(attribute))
                << attribute.toStdString();
        EXPECT_FALSE(responses->records.isEmpty());
        EXPECT_EQ(RecordsIn(session, QStringLiteral("Responses")), responses->records);
        const auto complements =
            ReadSessionFile(sessionFile(QStringLiteral("Complements_%1.xml").arg(id)), QStringLiteral("Complements"));
        // A session without a Complements file must show no complement records at all.
        EXPECT_EQ(RecordsIn(session, QStringLiteral("Complements")),
                  complements ? complements->records : QList<Record>());
        withComplements += complements ? 1 : 0;
    }
    // At least one session had complements, so that branch was really exercised.
    EXPECT_GT(withComplements, 0);
}

TEST_F(ServiceTest, DownloadKeepsUnusualSessionsApartAndLeavesOutWhatDoesNotParse)
{
    const QByteArray record = "<Responses><Respondent>1</Respondent><Question>21</Question><Choice>0</Choice>"
                              "<Answer>Caf\xc3\xa9 &amp; &lt;p&gt;</Answer></Responses>";
    // Only complements left (its responses were already deleted), a text Id, a corrupt file, a
    // file with a DTD, a file whose name is no session file, and records of the wrong kind.
    WriteBytes(sessionFile(QStringLiteral("Complements_4.xml")),
               "<Session Id=\"4\" Operator=\"maria\"><Complements><Respondent>2</Respondent><Question>27</Question>"
               "<Answer>ok</Answer></Complements></Session>");
    WriteBytes(
        sessionFile(QStringLiteral("Responses_dev-A_1.xml")),
        "<?xml version=\"1.0\"?>\n<Session Id=\"dev-A_1\" Location=\"S\xc3\xa3o Paulo &amp; Regi\xc3\xa3o\">\n  " +
            record + "\n  <Complements><Respondent>9</Respondent></Complements>\n</Session>\n");
    // Cut off after the opening tags, so it does not parse and is left out.
    WriteBytes(sessionFile(QStringLiteral("Responses_7.xml")), "<Session Id=\"7\"><Responses>");
    // A DTD makes the file refused even though it is otherwise complete.
    WriteBytes(sessionFile(QStringLiteral("Responses_8.xml")),
               "<!DOCTYPE Session [<!ENTITY x \"y\">]><Session "
               "Id=\"8\"><Responses><Answer>&x;</Answer></Responses></Session>");
    // A name ending in .txt is not a session file, so it is ignored despite valid content.
    WriteBytes(sessionFile(QStringLiteral("Responses_9.txt")), "<Session Id=\"9\">" + record + "</Session>");
    WriteBytes(sessionFile(QStringLiteral("Responses_1.xml")), "<Session Id=\"1\">" + record + "</Session>");

    const ServiceDoc d = ParseReply(download(QStringLiteral("alice"), kPassword));
    const QDomNodeList sessions = d.root.elementsByTagName(QStringLiteral("Session"));
    // Served: 1 (responses), 4 (complements only) and dev-A_1 (text id); 7, 8 and the .txt file
    // are left out.
    ASSERT_EQ(sessions.size(), 3);
    QStringList ids;
    for (int i = 0; i < sessions.size(); ++i)
        ids.append(sessions.at(i).toElement().attribute(QStringLiteral("Id")));
    // Numeric ids come first in numeric order, and the text id follows them.
    EXPECT_EQ(ids, QStringList({QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("dev-A_1")}));
    const QDomElement textId = sessions.at(2).toElement();
    EXPECT_EQ(textId.attribute(QStringLiteral("Location")), QStringLiteral("São Paulo & Região"));
    EXPECT_EQ(textId.attribute(QStringLiteral("Operator"), QStringLiteral("<missing>")), QString());
    EXPECT_EQ(RecordsIn(textId, QStringLiteral("Responses")),
              QList<Record>({{1, 21, 0, QStringLiteral("Café & <p>")}}));
    EXPECT_TRUE(RecordsIn(textId, QStringLiteral("Complements")).isEmpty()) << "a Responses file holds responses only";
    EXPECT_EQ(RecordsIn(sessions.at(1).toElement(), QStringLiteral("Complements")),
              QList<Record>({{2, 27, 0, QStringLiteral("ok")}}));
    EXPECT_EQ(sessions.at(1).toElement().attribute(QStringLiteral("Operator")), QStringLiteral("maria"));
    // Files left out add nothing to TotalBytes; only the three served files count.
    const qint64 served = QFileInfo(sessionFile(QStringLiteral("Complements_4.xml"))).size() +
                          QFileInfo(sessionFile(QStringLiteral("Responses_dev-A_1.xml"))).size() +
                          QFileInfo(sessionFile(QStringLiteral("Responses_1.xml"))).size();
    EXPECT_EQ(d.child(QStringLiteral("TotalBytes")), QString::number(served));
}

TEST_F(ServiceTest, DownloadWithNothingWaitingServesNoSession)
{
    const HttpReply reply = download(QStringLiteral("bob"), QStringLiteral("bob-pw"));
    const ServiceDoc d = ParseReply(reply);
    EXPECT_EQ(d.childNames,
              QStringList({QStringLiteral("DataFile"), QStringLiteral("TotalBytes"), QStringLiteral("SyncStamp")}));
    // With no sessions, the reply still has the usual three children and a total of "0".
    EXPECT_EQ(d.child(QStringLiteral("TotalBytes")), QStringLiteral("0"));
}

TEST_F(ServiceTest, MalformedRequestsGetAnErrorAndTouchNothing)
{
    placeSurvey();
    ASSERT_EQ(
        device({QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--sessions"), QStringLiteral("2")})
            .code,
        0);
    const QMap<QString, QByteArray> before = Snapshot(data());
    // A valid delete of Responses_1.xml; most cases alter it in one way, so each error comes from
    // that one change.
    const QByteArray good =
        requestBody(QStringLiteral("alice"), kPassword, "<Request DataFile=\"Responses_1.xml\">Delete</Request>");
    struct Case
    {
        const char* what;
        QByteArray body;
        QByteArray contentType;
        QList<std::pair<QByteArray, QByteArray>> headers;
        const char* message;
    };
    // For example, "cut off" drops the last 12 bytes, so the closing tags are lost, and "password
    // pasted raw" puts unescaped quotes inside an attribute, which breaks the XML.
    const Case cases[] = {
        {"not XML", "Username=alice&Request=Delete", "text/xml", {}, "Malformed"},
        {"empty body", "", "text/xml", {}, "Malformed"},
        {"cut off", good.left(good.size() - 12), "text/xml", {}, "Malformed"},
        {"password pasted raw",
         "<Survey Username=\"alice\" Password=\"s3cr&t \"x\"\"><Request DataFile=\"Responses_1.xml\">"
         "Delete</Request></Survey>",
         "text/xml",
         {},
         "Malformed"},
        {"a DOCTYPE",
         "<!DOCTYPE Survey [<!ENTITY p \"s3cr&#38;t &#34;x&#34;\">]>" + good,
         "text/xml",
         {},
         "document type"},
        {"another root", QByteArray(good).replace("Survey", "Request"), "text/xml", {}, "Survey"},
        {"no password",
         "<Survey Username=\"alice\"><Request DataFile=\"Responses_1.xml\">Delete</Request></Survey>",
         "text/xml",
         {},
         "Password"},
        {"no request", requestBody(QStringLiteral("alice"), kPassword, ""), "text/xml", {}, "Request"},
        {"unknown request",
         requestBody(QStringLiteral("alice"), kPassword, "<Request DataFile=\"Responses_1.xml\">Purge</Request>"),
         "text/xml",
         {},
         "Unknown request"},
        {"wrong password",
         requestBody(QStringLiteral("alice"), QStringLiteral("wrong-pw"),
                     "<Request DataFile=\"Responses_1.xml\">Delete</Request>"),
         "text/xml",
         {},
         "Invalid username or password"},
        {"neither XML nor multipart", good, "text/plain", {}, "Malformed"},
        {"a compressed body", good, "text/xml", {{"Content-Encoding", "gzip"}}, "encoding"},
        {"a multipart body that does not parse",
         "--XYZ\r\nContent-Disposition: form-data; name=\"Username\"\r\n\r\nalice\r\n--XYZ\r\ngarbage",
         "multipart/form-data; boundary=XYZ",
         {},
         "Malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectError(postXml(c.body, c.contentType, c.headers), QString::fromUtf8(c.message));
    }
    // Every refused request must leave the data, Responses_1.xml included, untouched.
    EXPECT_EQ(Snapshot(data()), before);
    // The same request, well formed, does what it says.
    EXPECT_EQ(ParseReply(postXml(good)).child(QStringLiteral("DataFile")), QStringLiteral("Responses_1.xml"));
    EXPECT_FALSE(QFileInfo::exists(sessionFile(QStringLiteral("Responses_1.xml"))));
}

TEST_F(ServiceTest, DeleteRemovesExactlyTheNamedFileOfTheUser)
{
    placeSurvey();
    ASSERT_EQ(device({QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--sessions"),
                      QStringLiteral("2"), QStringLiteral("--respondents"), QStringLiteral("20")})
                  .code,
              0);
    // Session 1 has complements, so deleting its responses leaves the session alive for the
    // download check below.
    ASSERT_TRUE(QFileInfo::exists(sessionFile(QStringLiteral("Complements_1.xml"))));
    // Decoys with names the delete might wrongly hit: one at the data root and one in the upload
    // folder; both must survive.
    WriteBytes(data() + QStringLiteral("/Responses_1.xml"), "outside");
    WriteBytes(userDir() + QStringLiteral("/upload/Responses_2.xml"), "elsewhere");
    QMap<QString, QByteArray> expected = Snapshot(data());

    const HttpReply reply = remove(QStringLiteral("alice"), kPassword, QStringLiteral("Responses_1.xml"));
    const ServiceDoc d = ParseReply(reply);
    EXPECT_EQ(d.childNames, QStringList({QStringLiteral("DataFile"), QStringLiteral("SyncStamp")}));
    EXPECT_EQ(d.child(QStringLiteral("DataFile")), QStringLiteral("Responses_1.xml"));
    expected.remove(QStringLiteral("users/alice/sessions/Responses_1.xml"));
    EXPECT_EQ(Snapshot(data()), expected);

    // The session is still served while its complements wait.
    const ServiceDoc after = ParseReply(download(QStringLiteral("alice"), kPassword));
    // Session 1 is still listed because its Complements file remains.
    EXPECT_EQ(after.root.elementsByTagName(QStringLiteral("Session")).size(), 2);

    // Refused names include traversal, absolute paths, backslashes, case changes, extra text and
    // an empty name; only an exact session file name in the user's own sessions folder may be
    // removed.
    const char* refused[] = {"Responses_1.xml", // already gone
                             "../Responses_1.xml",
                             "../../../Responses_1.xml",
                             "Responses_2.xml/../Complements_2.xml",
                             "/tmp/Responses_2.xml",
                             "..\\Responses_2.xml",
                             "Responses_2.XML",
                             "responses_2.xml",
                             "Other_2.xml",
                             "Responses_.xml",
                             "Responses_2 .xml",
                             "Responses_2.xml.bak",
                             "Responses_2",
                             ""};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        ExpectError(remove(QStringLiteral("alice"), kPassword, QString::fromUtf8(name)));
    }
    // bob's folder has no such file: alice's stays.
    ExpectError(remove(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("Responses_2.xml")),
                QStringLiteral("not found"));
    ExpectError(remove(QStringLiteral("alice"), QStringLiteral("wrong-pw"), QStringLiteral("Responses_2.xml")),
                QStringLiteral("Invalid username or password"));
    EXPECT_EQ(Snapshot(data()), expected);
}

TEST_F(ServiceTest, OnlyPostToTheEndpointIsServed)
{
    const QByteArray body = requestBody(QStringLiteral("alice"), kPassword, "<Request>Responses</Request>");
    // Path matching is exact and case-sensitive: a different case, an extra segment or a longer
    // extension gets 404, with no session data in the body.
    for (const char* path :
         {"/", "/Quillon/", "/Quillon/websync.asp/x", "/quillon/websync.asp", "/Quillon/websync.aspx"}) {
        SCOPED_TRACE(path);
        QUrl url = m_url;
        url.setPath(QString::fromLatin1(path));
        const HttpReply reply = postXml(body, "text/xml", {}, url);
        EXPECT_EQ(reply.status, 404);
        EXPECT_FALSE(reply.body.contains("Session"));
    }
    QNetworkRequest request(m_url);
    // The right path with GET is refused as method not allowed.
    const HttpReply get = wait(m_network.get(request));
    EXPECT_EQ(get.status, 405);
    // A query string does not change the endpoint.
    QUrl withQuery = m_url;
    withQuery.setQuery(QStringLiteral("x=1"));
    // The query is ignored, so the request is served as a normal download.
    EXPECT_EQ(ParseReply(postXml(body, "text/xml", {}, withQuery)).child(QStringLiteral("DataFile")),
              QStringLiteral("Responses"));
}

TEST_F(ServiceTest, AnOversizedBodyIsRefusedBeforeItIsRead)
{
    QTcpSocket socket;
    // A raw socket lets the test claim a 1 GiB body while sending only seven bytes of it.
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("POST /Quillon/websync.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                 "Content-Length: 1073741824\r\n\r\n<Survey");
    QByteArray answer;
    // Reads until the error body closes or three seconds pass without data, so a service waiting
    // for the rest of the body makes the checks fail.
    while (!answer.contains("</Survey>") && socket.waitForReadyRead(3000))
        answer += socket.readAll();
    // A 413 that arrives while nearly all the declared body is still unsent shows the size was
    // judged from the header alone.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("<Error>")) << answer.toStdString();
}

TEST_F(ServiceTest, CtrlCStopsItCleanly)
{
    // A working download first confirms the service was up and serving before the signal.
    EXPECT_EQ(ParseReply(download(QStringLiteral("bob"), QStringLiteral("bob-pw"))).child(QStringLiteral("DataFile")),
              QStringLiteral("Responses"));
    // SIGINT must lead to a normal exit with code 0 and a "stopped" note on stderr, not to death
    // by the signal.
    ASSERT_EQ(::kill(pid_t(m_service.processId()), SIGINT), 0);
    ASSERT_TRUE(m_service.waitForFinished(10000));
    EXPECT_EQ(m_service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_service.exitCode(), 0);
    EXPECT_TRUE(m_service.readAllStandardError().contains("stopped"));
}

TEST(ServiceProgram, RefusesBadOptionsAndAPortInUse)
{
    QTemporaryDir dir;
    // QStringLiteral needs a string literal, so QUILLON_SYNCD must be a build-time string; here it
    // is used as the path of the service program.
    const QString syncd = QStringLiteral(QUILLON_SYNCD);
    // Usage errors (no options, a port that is not a number, an unknown option) exit with 2.
    EXPECT_EQ(RunProgram(syncd, {}).code, 2);
    EXPECT_EQ(
        RunProgram(syncd, {QStringLiteral("--data"), dir.path(), QStringLiteral("--port"), QStringLiteral("x")}).code,
        2);
    EXPECT_EQ(RunProgram(syncd, {QStringLiteral("--data"), dir.path(), QStringLiteral("--bogus")}).code, 2);
    // Runtime failures such as a missing data folder exit with 1 and explain the cause on stderr.
    const ProcessRun missing = RunProgram(syncd, {QStringLiteral("--data"), dir.path() + QStringLiteral("/none")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("does not exist"))) << missing.err.toStdString();

    QTcpServer taken;
    // Holding a localhost port open makes the service's own listen on it fail.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    const ProcessRun busy = RunProgram(
        syncd, {QStringLiteral("--data"), dir.path(), QStringLiteral("--port"), QString::number(taken.serverPort())});
    EXPECT_EQ(busy.code, 1);
    // A service that cannot listen must exit with 1 and print nothing to stdout.
    EXPECT_TRUE(busy.out.isEmpty());
}

} // namespace
