#include "SyncService.h"

#include "ToolSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <vector>

namespace quillon::tools {

namespace {

const QString kVersion = QStringLiteral("2.1");
const QByteArray kDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>");

// Room for the message of a refused request without echoing a whole hostile body back.
QString Clip(const QString& text)
{
    return text.size() > 80 ? text.left(80) + QStringLiteral("...") : text;
}

// Every reply has the same frame: the version on the root and the stamp as its last child.
class ReplyWriter
{
public:
    ReplyWriter() : m_xml(&m_body)
    {
        m_xml.writeStartElement(QStringLiteral("Survey"));
        m_xml.writeAttribute(QStringLiteral("WS_VERSION"), kVersion);
    }
    QXmlStreamWriter& xml() { return m_xml; }
    void element(const QString& name, const QString& text) { m_xml.writeTextElement(name, text); }
    QByteArray finish()
    {
        m_xml.writeTextElement(QStringLiteral("SyncStamp"),
                               QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        m_xml.writeEndElement();
        return kDeclaration + m_body;
    }

private:
    QByteArray m_body;
    QXmlStreamWriter m_xml;
};

ServiceReply Refuse(const QString& message, const QString& logLine)
{
    return {200, SyncService::errorReply(message), logLine};
}

// A DTD is refused outright: with none, no entity can expand and nothing outside the body is read.
bool NextToken(QXmlStreamReader& xml)
{
    xml.readNext();
    if (xml.tokenType() == QXmlStreamReader::DTD)
        xml.raiseError(QStringLiteral("a document type declaration is not accepted"));
    return !xml.atEnd() && !xml.hasError();
}

// Reads a whole document so that only well-formed text without a DTD gets through; gives the name of
// its root element.
bool CheckDocument(const QByteArray& bytes, QString* root, QString* error)
{
    QXmlStreamReader xml(bytes);
    root->clear();
    while (NextToken(xml)) {
        if (xml.isStartElement() && root->isEmpty())
            *root = xml.name().toString();
    }
    if (xml.hasError()) {
        *error = QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
        return false;
    }
    if (root->isEmpty()) {
        *error = QStringLiteral("no root element");
        return false;
    }
    return true;
}

struct XmlRequest
{
    QString username;
    QString password;
    QString request;
    QString dataFile;
};

bool ParseXmlRequest(const QByteArray& body, XmlRequest* out, QString* error)
{
    QXmlStreamReader xml(body);
    bool sawRoot = false;
    bool sawUser = false;
    bool sawPassword = false;
    bool sawRequest = false;
    while (NextToken(xml)) {
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        if (!sawRoot) {
            sawRoot = true;
            if (name != QLatin1String("Survey")) {
                xml.raiseError(QStringLiteral("the root element is not Survey"));
                break;
            }
            const QXmlStreamAttributes a = xml.attributes();
            sawUser = a.hasAttribute(QStringLiteral("Username"));
            sawPassword = a.hasAttribute(QStringLiteral("Password"));
            out->username = a.value(QStringLiteral("Username")).toString();
            out->password = a.value(QStringLiteral("Password")).toString();
        } else if (name == QLatin1String("Request") && !sawRequest) {
            sawRequest = true;
            out->dataFile = xml.attributes().value(QStringLiteral("DataFile")).toString();
            out->request = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
        return false;
    }
    if (!sawRoot)
        *error = QStringLiteral("no root element");
    else if (!sawUser || !sawPassword)
        *error = QStringLiteral("Username or Password missing");
    else if (!sawRequest)
        *error = QStringLiteral("Request missing");
    else
        return true;
    return false;
}

// Numeric Ids in numeric order first (so 9 comes before 10), then the others by their text.
bool SessionIdLess(const QString& a, const QString& b)
{
    const auto numeric = [](const QString& s) {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    };
    const bool na = numeric(a);
    const bool nb = numeric(b);
    if (na != nb)
        return na;
    if (na) {
        const auto strip = [](const QString& s) {
            qsizetype i = 0;
            while (i + 1 < s.size() && s.at(i) == QLatin1Char('0'))
                ++i;
            return s.mid(i);
        };
        const QString sa = strip(a);
        const QString sb = strip(b);
        if (sa.size() != sb.size())
            return sa.size() < sb.size();
        if (sa != sb)
            return sa < sb;
    }
    return a < b;
}

const QStringList& SessionAttributes()
{
    static const QStringList names{QStringLiteral("SerialNumber"), QStringLiteral("Manufacturer"),
                                   QStringLiteral("Device_Model"), QStringLiteral("Android_Version"),
                                   QStringLiteral("Android_Id"),   QStringLiteral("Account"),
                                   QStringLiteral("Operator"),     QStringLiteral("Location")};
    return names;
}

// One session file as read from disk: its bytes, once checked to be a Session document.
struct SessionFile
{
    QString kind;
    QByteArray bytes;
    QXmlStreamAttributes attributes;
};

bool LoadSessionFile(const QString& path, const QString& kind, SessionFile* out, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    out->kind = kind;
    out->bytes = file.readAll();
    QXmlStreamReader xml(out->bytes);
    bool sawRoot = false;
    while (NextToken(xml)) {
        if (xml.isStartElement() && !sawRoot) {
            sawRoot = true;
            if (xml.name() != QLatin1String("Session")) {
                xml.raiseError(QStringLiteral("the root element is not Session"));
                break;
            }
            out->attributes = xml.attributes();
        }
    }
    if (xml.hasError() || !sawRoot) {
        *error = xml.hasError() ? QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber())
                                : QStringLiteral("no root element");
        return false;
    }
    return true;
}

// Copies the record elements of the file's kind, children of its root, token by token: the
// markup stays as the device wrote it, and the writer escapes whatever text it holds.
void CopyRecords(const SessionFile& file, QXmlStreamWriter& out)
{
    QXmlStreamReader xml(file.bytes);
    int depth = 0;
    int copyingFrom = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (copyingFrom == 0 && depth == 2 && xml.name() == file.kind)
                copyingFrom = depth;
        }
        if (copyingFrom > 0 && !xml.isStartDocument() && !xml.isEndDocument())
            out.writeCurrentToken(xml);
        if (xml.isEndElement()) {
            if (depth == copyingFrom)
                copyingFrom = 0;
            --depth;
        }
    }
}

} // namespace

SyncService::SyncService(QString dataDir) : m_dataDir(std::move(dataDir)) {}

QByteArray SyncService::errorReply(const QString& message)
{
    ReplyWriter reply;
    reply.element(QStringLiteral("Error"), message);
    return reply.finish();
}

bool SyncService::checkCredentials(const QString& user, const QString& password, QString* why) const
{
    QFile file(QDir(m_dataDir).filePath(QStringLiteral("users.txt")));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no users.txt in the data folder");
        return false;
    }
    const QByteArray wantUser = user.toUtf8();
    const QByteArray wantPassword = password.toUtf8();
    bool ok = false;
    // Every line is compared in full, and passwords byte by byte to the end, so the time taken
    // tells nothing about which part of a guess was right.
    QByteArray text = file.readAll();
    if (text.startsWith("\xEF\xBB\xBF")) // a byte-order mark some editors put first
        text.remove(0, 3);
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype tab = line.indexOf('\t');
        if (line.isEmpty() || line.startsWith('#') || tab < 0)
            continue;
        const QByteArray name = line.left(tab);
        const QByteArray secret = line.mid(tab + 1);
        unsigned diff = unsigned(secret.size() ^ wantPassword.size());
        for (qsizetype i = 0; i < wantPassword.size(); ++i)
            diff |= unsigned(uchar(wantPassword.at(i)) ^ uchar(secret.isEmpty() ? 0 : secret.at(i % secret.size())));
        if (name == wantUser && diff == 0)
            ok = true;
    }
    if (!ok)
        *why = QStringLiteral("unknown user or wrong password");
    return ok;
}

ServiceReply SyncService::upload(const UploadForm& form)
{
    const std::lock_guard lock(m_mutex);
    if (!form.username || !form.password || !form.fileName)
        return Refuse(QStringLiteral("Malformed request: Username, Password and DataFile are required"),
                      QStringLiteral("upload refused: a field is missing"));
    QString why;
    if (!checkCredentials(*form.username, *form.password, &why))
        return Refuse(QStringLiteral("Invalid username or password"), QStringLiteral("upload refused: ") + why);

    // Clients send their whole local path; only its last component names the document.
    QString name = *form.fileName;
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (!UploadNames().contains(name))
        return Refuse(QStringLiteral("Not an accepted data file: %1").arg(Clip(name)),
                      QStringLiteral("upload refused for %1: file name %2").arg(*form.username, Clip(name)));
    QString root;
    QString error;
    if (!CheckDocument(form.content, &root, &error) || root != QLatin1String("Survey")) {
        if (error.isEmpty())
            error = QStringLiteral("the root element is not Survey");
        return Refuse(QStringLiteral("Malformed data file %1: %2").arg(name, error),
                      QStringLiteral("upload refused for %1: %2 %3").arg(*form.username, name, error));
    }
    const QString path = UserRoot(m_dataDir, *form.username) + QStringLiteral("/upload/") + name;
    if (!WriteFileAtomically(path, form.content, &error))
        return Refuse(QStringLiteral("The data file could not be stored"), QStringLiteral("upload failed: ") + error);

    ReplyWriter reply;
    reply.element(QStringLiteral("DataFile"), name);
    reply.element(QStringLiteral("TotalBytes"), QString::number(form.content.size()));
    return {200, reply.finish(),
            QStringLiteral("upload %1 for %2: %3 bytes").arg(name, *form.username).arg(form.content.size())};
}

ServiceReply SyncService::xmlRequest(const QByteArray& body)
{
    const std::lock_guard lock(m_mutex);
    XmlRequest request;
    QString error;
    if (!ParseXmlRequest(body, &request, &error))
        return Refuse(QStringLiteral("Malformed request: ") + error, QStringLiteral("request refused: ") + error);
    if (!checkCredentials(request.username, request.password, &error))
        return Refuse(QStringLiteral("Invalid username or password"), QStringLiteral("request refused: ") + error);
    if (request.request == QLatin1String("Responses"))
        return download(request.username);
    if (request.request == QLatin1String("Delete"))
        return remove(request.username, request.dataFile);
    return Refuse(QStringLiteral("Unknown request: %1").arg(Clip(request.request)),
                  QStringLiteral("request refused for %1: unknown request").arg(request.username));
}

ServiceReply SyncService::download(const QString& user)
{
    const QDir sessions(UserRoot(m_dataDir, user) + QStringLiteral("/sessions"));
    QMap<QString, QStringList> kindsById;
    for (const QFileInfo& info : sessions.entryInfoList(QDir::Files)) {
        QString kind;
        QString id;
        if (ParseSessionFileName(info.fileName(), &kind, &id))
            kindsById[id].append(kind);
    }
    std::vector<QString> ids(kindsById.keyBegin(), kindsById.keyEnd());
    std::sort(ids.begin(), ids.end(), SessionIdLess);

    ReplyWriter reply;
    QXmlStreamWriter& xml = reply.xml();
    reply.element(QStringLiteral("DataFile"), QStringLiteral("Responses"));
    // The total comes before the sessions in the reply, so every file is read and checked first.
    std::vector<std::pair<QString, std::vector<SessionFile>>> served;
    qint64 total = 0;
    QStringList problems;
    for (const QString& id : ids) {
        std::vector<SessionFile> files;
        for (const QString& kind : {QStringLiteral("Responses"), QStringLiteral("Complements")}) {
            if (!kindsById.value(id).contains(kind))
                continue;
            SessionFile file;
            QString error;
            const QString name = kind + QLatin1Char('_') + id + QStringLiteral(".xml");
            if (!LoadSessionFile(sessions.filePath(name), kind, &file, &error)) {
                problems.append(QStringLiteral("%1 skipped: %2").arg(name, error));
                continue;
            }
            total += file.bytes.size();
            files.push_back(std::move(file));
        }
        if (!files.empty())
            served.emplace_back(id, std::move(files));
    }
    reply.element(QStringLiteral("TotalBytes"), QString::number(total));
    int sessionCount = 0;
    for (const auto& [id, files] : served) {
        xml.writeStartElement(QStringLiteral("Session"));
        xml.writeAttribute(QStringLiteral("Id"), id);
        for (const QString& attribute : SessionAttributes())
            xml.writeAttribute(attribute, files.front().attributes.value(attribute).toString());
        for (const SessionFile& file : files)
            CopyRecords(file, xml);
        xml.writeEndElement();
        ++sessionCount;
    }
    QString log = QStringLiteral("download for %1: %2 sessions, %3 bytes").arg(user).arg(sessionCount).arg(total);
    for (const QString& p : problems)
        log += QStringLiteral("; ") + p;
    return {200, reply.finish(), log};
}

ServiceReply SyncService::remove(const QString& user, const QString& dataFile)
{
    // The name must be a bare session file name: no folder, no "..", nothing but the pattern.
    if (!ParseSessionFileName(dataFile))
        return Refuse(QStringLiteral("Not a session data file: %1").arg(Clip(dataFile)),
                      QStringLiteral("delete refused for %1: bad name %2").arg(user, Clip(dataFile)));
    const QString path = UserRoot(m_dataDir, user) + QStringLiteral("/sessions/") + dataFile;
    if (!QFileInfo(path).isFile())
        return Refuse(QStringLiteral("Data file not found: %1").arg(dataFile),
                      QStringLiteral("delete refused for %1: %2 not found").arg(user, dataFile));
    QFile file(path);
    if (!file.remove())
        return Refuse(QStringLiteral("Data file could not be deleted: %1").arg(dataFile),
                      QStringLiteral("delete failed for %1: %2").arg(dataFile, file.errorString()));
    ReplyWriter reply;
    reply.element(QStringLiteral("DataFile"), dataFile);
    return {200, reply.finish(), QStringLiteral("delete %1 for %2").arg(dataFile, user)};
}

} // namespace quillon::tools
