/*
 * Test helpers for the command-line tools. ToolsTest builds a temporary data folder with a users
 * file, can copy in the survey fixture, and runs the device simulator against that folder.
 * ServiceTest extends it by starting the sync service and reading its URL from the service's first
 * stdout line. It then posts XML or multipart requests through one QNetworkAccessManager and waits
 * for each reply in a local event loop. Free helpers run programs, read, write and snapshot files,
 * turn session files into comparable records, and check the frame every service reply must carry.
 */
#pragma once

#include <QDir>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace quillon::test {

// code is -1 both when the program did not exit normally and by default, so a crash never passes
// for a real exit code.
struct ProcessRun
{
    int code = -1;
    QString out;
    QString err;
};

inline ProcessRun RunProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A timeout is recorded as a non-fatal failure naming the program, and the function still
    // returns whatever output was captured.
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so to callers a missing file and an empty file
    // look alike.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    // Parent folders are created first, so a test can write a deep path inside a fresh temporary
    // folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT inside a void helper returns only from this helper; the calling test keeps running
    // after the recorded failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Every file below `dir`, relative and sorted, with its bytes: a snapshot to show that a refused
// request touched nothing.
inline QMap<QString, QByteArray> Snapshot(const QString& dir)
{
    QMap<QString, QByteArray> files;
    QDir base(dir);
    // A std::function lets the lambda call itself for subfolders. Hidden entries are included, and
    // folders themselves are not recorded, so a new empty folder leaves the snapshot unchanged.
    std::function<void(const QString&)> walk = [&](const QString& path) {
        for (const QFileInfo& info :
             QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (info.isDir())
                walk(info.filePath());
            else
                files.insert(base.relativeFilePath(info.filePath()), ReadBytes(info.filePath()));
        }
    };
    walk(dir);
    return files;
}

// One collected record as the documents carry it.
struct Record
{
    int respondent = 0;
    int question = 0;
    int choice = 0;
    QString answer;
    bool operator==(const Record&) const = default;
};

// elementsByTagName matches all descendants with the tag, not only direct children. A missing
// child reads as empty text and so as 0; a Complements record, which is written without Choice,
// reads back with choice 0.
inline QList<Record> RecordsIn(const QDomElement& parent, const QString& kind)
{
    QList<Record> records;
    const QDomNodeList list = parent.elementsByTagName(kind);
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement e = list.at(i).toElement();
        records.append({e.firstChildElement(QStringLiteral("Respondent")).text().toInt(),
                        e.firstChildElement(QStringLiteral("Question")).text().toInt(),
                        e.firstChildElement(QStringLiteral("Choice")).text().toInt(),
                        e.firstChildElement(QStringLiteral("Answer")).text()});
    }
    return records;
}

// A session file as the device simulator filed it.
struct SessionFileContent
{
    QDomElement root;
    QList<Record> records;
};

// Returns nullopt when the file cannot be opened or is not well-formed XML; otherwise the root
// element and its records of the given kind.
inline std::optional<SessionFileContent> ReadSessionFile(const QString& path, const QString& kind)
{
    QDomDocument doc;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return std::nullopt;
    return SessionFileContent{doc.documentElement(), RecordsIn(doc.documentElement(), kind)};
}

// The root attributes of a filed session, in the order FileSessions writes them.
const QStringList kSessionAttributes{
    QStringLiteral("Id"),           QStringLiteral("SerialNumber"),    QStringLiteral("Manufacturer"),
    QStringLiteral("Device_Model"), QStringLiteral("Android_Version"), QStringLiteral("Android_Id"),
    QStringLiteral("Account"),      QStringLiteral("Operator"),        QStringLiteral("Location")};

// The same five names, in the same order, as UploadNames() in the tools library.
const QStringList kUploadNames{QStringLiteral("Surveys.xml"), QStringLiteral("Questions.xml"),
                               QStringLiteral("Choices.xml"), QStringLiteral("Conditionals.xml"),
                               QStringLiteral("Operators.xml")};

inline QString SurveyFixture(const QString& name)
{
    // QUILLON_TEST_DATA must expand to a plain string literal, since it is joined to the next
    // literal inside QStringLiteral at compile time.
    return QStringLiteral(QUILLON_TEST_DATA "/tools/survey/") + name;
}

// A temporary data folder of the service with the web user alice, whose password needs escaping
// in XML (an ampersand, quotes and a space).
class ToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a temporary folder there is nowhere to write, so the test stops here.
        ASSERT_TRUE(m_dir.isValid());
        // Lines are a name, a tab and a password; the comment line and the blank line check that
        // the reader skips both. bob gives a second account.
        WriteBytes(usersFile(), "# web users of the tests\n\nalice\t" + kPassword.toUtf8() + "\nbob\tbob-pw\n");
    }
    QString data() const { return m_dir.path(); }
    QString usersFile() const { return data() + QStringLiteral("/users.txt"); }
    // The default works because "alice" is a plain name and is its own folder; any other name
    // needs its mapped folder passed in.
    QString userDir(const QString& folder = QStringLiteral("alice")) const
    {
        return data() + QStringLiteral("/users/") + folder;
    }
    QString sessionFile(const QString& name, const QString& folder = QStringLiteral("alice")) const
    {
        return userDir(folder) + QStringLiteral("/sessions/") + name;
    }
    // The survey of the fixture as the client would have uploaded it.
    void placeSurvey(const QString& folder = QStringLiteral("alice"))
    {
        // Each upload document is copied from the fixture data into users/<folder>/upload, where
        // the simulator and the service look for it.
        for (const QString& name : kUploadNames)
            WriteBytes(userDir(folder) + QStringLiteral("/upload/") + name, ReadBytes(SurveyFixture(name)));
    }
    ProcessRun device(QStringList args)
    {
        // --data always comes first, followed by the test's own arguments.
        return RunProgram(QStringLiteral(QUILLON_DEVICE), QStringList{QStringLiteral("--data"), data()} + args);
    }

    // "s3cr" in TearDown is this password's leading part, which has no character that escaping
    // would change.
    const QString kPassword = QStringLiteral("s3cr&t \"x\"");

private:
    // The folder and everything in it are removed when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// status is 0 when the reply carries no HTTP status, because the missing attribute converts to 0.
struct HttpReply
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// A reply document read the way the client reads it, with the frame every reply must have.
struct ServiceDoc
{
    QDomDocument doc;
    QDomElement root;
    QStringList childNames;
    // Empty when the root has no child of that name.
    QString child(const QString& name) const { return root.firstChildElement(name).text(); }
};

inline ServiceDoc ParseReply(const HttpReply& reply)
{
    ServiceDoc d;
    QString error;
    // EXPECT rather than ASSERT, so a bad reply reports every failed check and the partial
    // document is still returned.
    EXPECT_TRUE(d.doc.setContent(reply.body, &error)) << error.toStdString() << "\n" << reply.body.toStdString();
    // A byte-exact prefix: the declaration and the Survey root with its version attribute must
    // come first, with no whitespace between them.
    EXPECT_TRUE(reply.body.startsWith("<?xml version=\"1.0\" standalone=\"yes\"?><Survey WS_VERSION=\"2.1\">"))
        << reply.body.left(200).toStdString();
    d.root = d.doc.documentElement();
    for (QDomElement e = d.root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        d.childNames.append(e.tagName());
    EXPECT_FALSE(d.childNames.isEmpty());
    if (!d.childNames.isEmpty()) {
        EXPECT_EQ(d.childNames.last(), QStringLiteral("SyncStamp"));
        // SyncStamp must be the last child and must parse as ISO time with milliseconds in UTC. It
        // must also lie within 120 seconds of the test's clock in either direction.
        const QDateTime stamp = QDateTime::fromString(d.child(QStringLiteral("SyncStamp")), Qt::ISODateWithMs);
        EXPECT_TRUE(stamp.isValid()) << d.child(QStringLiteral("SyncStamp")).toStdString();
        EXPECT_EQ(stamp.timeSpec(), Qt::UTC);
        EXPECT_LT(qAbs(stamp.secsTo(QDateTime::currentDateTimeUtc())), 120);
    }
    return d;
}

// quillon-syncd running on a free loopback port in the fixture's data folder.
class ServiceTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        // Base setup runs first, so the users file exists before the service reads the data
        // folder.
        ToolsTest::SetUp();
        startService();
    }
    void TearDown() override
    {
        // If the service is already stopped, for example because the test stopped it, there is
        // nothing left to check.
        if (m_service.state() == QProcess::NotRunning)
            return;
        // Connections the manager keeps open are dropped before the service is asked to stop.
        m_network.clearConnectionCache();
        // terminate asks the service to stop instead of killing it; the checks below require it to
        // exit normally with code 0.
        m_service.terminate();
        ASSERT_TRUE(m_service.waitForFinished(10000));
        EXPECT_EQ(m_service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_service.exitCode(), 0);
        // The listening line consumed by startService is the only stdout output allowed.
        EXPECT_TRUE(m_service.readAllStandardOutput().isEmpty()) << "one line on stdout, no more";
        const QByteArray log = m_service.readAllStandardError();
        // The stderr log must not contain any password the tests send. Searching for "s3cr" finds
        // alice's password even if it is logged escaped, e.g. as s3cr&amp;t.
        for (const QByteArray& secret : {QByteArray("s3cr"), QByteArray("bob-pw"), QByteArray("wrong-pw")})
            EXPECT_FALSE(log.contains(secret)) << log.toStdString();
    }
    void startService()
    {
        // Port 0 lets the service pick a free port, which it reports in its first stdout line.
        m_service.start(QStringLiteral(QUILLON_SYNCD),
                        {QStringLiteral("--data"), data(), QStringLiteral("--port"), QStringLiteral("0")});
        ASSERT_TRUE(m_service.waitForStarted(10000));
        // Waits until a whole line is buffered, up to 10 seconds per read; on failure the
        // service's stderr is shown.
        while (!m_service.canReadLine())
            ASSERT_TRUE(m_service.waitForReadyRead(10000)) << m_service.readAllStandardError().toStdString();
        const QString line = QString::fromUtf8(m_service.readLine());
        static const QRegularExpression pattern(
            QStringLiteral("^listening on (http://127\\.0\\.0\\.1:([0-9]+)/Quillon/websync\\.asp)\n$"));
        const QRegularExpressionMatch m = pattern.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // Every request helper posts to this URL unless given another.
        m_url = QUrl(m.captured(1));
        m_port = m.captured(2).toInt();
        ASSERT_GT(m_port, 0);
    }

    HttpReply wait(QNetworkReply* reply)
    {
        // Spins a local loop until the reply finishes or 15 seconds pass. The timer is tied to the
        // loop, so it cannot fire after the loop is gone.
        QEventLoop loop;
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished will not emit finished again, so exec is skipped to
        // avoid waiting out the whole timeout.
        if (!reply->isFinished())
            loop.exec();
        EXPECT_TRUE(reply->isFinished()) << "no reply in time";
        HttpReply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
                    reply->readAll()};
        // The reply, and any multipart parented to it, is freed on the next event loop pass.
        reply->deleteLater();
        return r;
    }

    // The download and delete requests: a text/xml body posted to the endpoint.
    HttpReply postXml(const QByteArray& body, const QByteArray& contentType = "text/xml",
                      const QList<std::pair<QByteArray, QByteArray>>& headers = {}, const QUrl& url = {})
    {
        // An empty URL means the service endpoint; a test can pass another to reach other paths.
        QNetworkRequest request(url.isEmpty() ? m_url : url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        request.setRawHeader("Accept", "*/*");
        // Extra headers are applied last, so setRawHeader can replace the default Accept.
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        return wait(m_network.post(request, body));
    }

    static QByteArray Escaped(const QString& text)
    {
        // Makes text fit inside a double-quoted XML attribute: alice's password becomes s3cr&amp;t
        // &quot;x&quot;.
        return text.toHtmlEscaped().replace(QLatin1Char('"'), QLatin1String("&quot;")).toUtf8();
    }
    QByteArray requestBody(const QString& user, const QString& password, const QByteArray& request)
    {
        // The request frame the service expects: credentials as attributes of Survey, with the
        // request element inside.
        return "<?xml version=\"1.0\" standalone=\"yes\"?><Survey Username=\"" + Escaped(user) + "\" Password=\"" +
               Escaped(password) + "\">" + request + "</Survey>";
    }
    HttpReply download(const QString& user, const QString& password)
    {
        return postXml(requestBody(user, password, "<Request>Responses</Request>"));
    }
    HttpReply remove(const QString& user, const QString& password, const QString& dataFile)
    {
        // DataFile names the session file to delete, escaped like the credentials.
        return postXml(requestBody(user, password, "<Request DataFile=\"" + Escaped(dataFile) + "\">Delete</Request>"));
    }

    // The upload as the client sends it: three parts, the file part named by the whole local path.
    HttpReply upload(const std::optional<QString>& user, const std::optional<QString>& password,
                     const std::optional<QString>& fileName, const QByteArray& content)
    {
        // Each part is added only when its value is given, so a test can leave out any one;
        // present parts go in the order Username, Password, DataFile.
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [&](const char* name, const QString& value) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + "\"");
            part.setBody(value.toUtf8());
            multi->append(part);
        };
        if (user)
            field("Username", *user);
        if (password)
            field("Password", *password);
        if (fileName) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           "form-data; name=\"DataFile\"; filename=\"" + fileName->toUtf8() + "\"");
            part.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml");
            part.setBody(content);
            multi->append(part);
        }
        QNetworkRequest request(m_url);
        request.setRawHeader("Accept", "*/*");
        // Content-Encoding is set as the client sends it; the multipart Content-Type with its
        // boundary is added by the network manager.
        request.setRawHeader("Content-Encoding", "multipart/form-data");
        QNetworkReply* reply = m_network.post(request, multi);
        // Parenting the multipart to the reply ties its lifetime to the reply, which wait() frees.
        multi->setParent(reply);
        return wait(reply);
    }

    // The running service; its stdout and stderr are read in startService and TearDown.
    QProcess m_service;
    QUrl m_url;
    int m_port = 0;
    QNetworkAccessManager m_network;
};

} // namespace quillon::test
