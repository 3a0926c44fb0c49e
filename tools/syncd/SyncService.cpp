#include "SyncService.h"

#include "ToolSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillon::tools {

namespace {

const QString kVersion = QStringLiteral("2.1");
const QByteArray kDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>");
// One step of a reply reads at most this much of a request body or of the session files, and a
// download's step makes about as much of its reply: a few milliseconds of work each.
constexpr qsizetype kSlice = 1024 * 1024;
constexpr qsizetype kReplyPiece = 512 * 1024;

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

// A DTD is refused outright: with none, no entity can expand and nothing outside the body is read.
bool NextToken(QXmlStreamReader& xml)
{
    xml.readNext();
    if (xml.tokenType() == QXmlStreamReader::DTD)
        xml.raiseError(QStringLiteral("a document type declaration is not accepted"));
    return !xml.atEnd() && !xml.hasError();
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

// A document held in memory, given to Qt's reader a slice at a time so that reading a big one is
// spread over several steps; the reader picks up where it ran out of data.
class SlicedReader
{
public:
    explicit SlicedReader(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    QXmlStreamReader& xml() { return m_xml; }
    void feed()
    {
        const qsizetype n = std::min(kSlice, m_bytes.size() - m_fed);
        m_xml.addData(m_bytes.mid(m_fed, n));
        m_fed += n;
    }
    // Once NextToken() said no: whether the reader only ran out of what it was given so far.
    bool wantsMore() const
    {
        return m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && m_fed < m_bytes.size();
    }
    QString error() const { return QStringLiteral("%1 (line %2)").arg(m_xml.errorString()).arg(m_xml.lineNumber()); }

private:
    QByteArray m_bytes;
    qsizetype m_fed = 0;
    QXmlStreamReader m_xml;
};

// One session file read by Qt's reader: its bytes, once checked to be a Session document.
struct SessionFile
{
    QString kind;
    QByteArray bytes;
    QXmlStreamAttributes attributes;
};

bool CheckSessionFile(SessionFile* file, QString* error)
{
    QXmlStreamReader xml(file->bytes);
    bool sawRoot = false;
    while (NextToken(xml)) {
        if (xml.isStartElement() && !sawRoot) {
            sawRoot = true;
            if (xml.name() != QLatin1String("Session")) {
                xml.raiseError(QStringLiteral("the root element is not Session"));
                break;
            }
            file->attributes = xml.attributes();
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

// A stretch of a session file that goes into the reply as it stands, followed by "/>" where an
// element with nothing in it is closed.
struct Segment
{
    qint64 begin;
    qint64 end;
    bool closeEmpty;
};

// Reads a session file as it comes off the disk and notes where its records lie, so that they
// are served as they stand, byte for byte, without being parsed and written again. Only UTF-8
// without namespaces goes this way (the records must mean the same inside the reply); any other
// file, and any the fast reader does not take, is read by Qt's reader as before.
class SessionScan
{
public:
    enum class Result
    {
        More,
        Done,
        Refused,
        UseQt
    };

    explicit SessionScan(const QString& kind) : m_kind(kind.toUtf8()), m_parser(XML_ParserCreate(nullptr))
    {
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &SessionScan::onStart, &SessionScan::onEnd);
        XML_SetXmlDeclHandler(m_parser, &SessionScan::onDeclaration);
        XML_SetStartDoctypeDeclHandler(m_parser, &SessionScan::onDoctype);
    }
    ~SessionScan() { XML_ParserFree(m_parser); }
    SessionScan(const SessionScan&) = delete;
    SessionScan& operator=(const SessionScan&) = delete;

    Result feed(const QByteArray& bytes, bool last)
    {
        // UTF-16 and UTF-32 start with a byte-order mark or a zero byte.
        if (m_fed == 0 && !bytes.isEmpty() &&
            (uchar(bytes.at(0)) == 0xFE || uchar(bytes.at(0)) == 0xFF || bytes.at(0) == '\0' ||
             (bytes.size() > 1 && bytes.at(1) == '\0')))
            return Result::UseQt;
        m_fed += bytes.size();
        if (XML_Parse(m_parser, bytes.constData(), int(bytes.size()), last) == XML_STATUS_ERROR)
            return m_refusal.isEmpty() ? Result::UseQt : Result::Refused;
        if (m_useQt)
            return Result::UseQt;
        return last ? Result::Done : Result::More;
    }
    QString refusal() const { return m_refusal; }
    QHash<QString, QString>& attributes() { return m_attributes; }
    std::vector<Segment>& segments() { return m_segments; }

private:
    void stop(const QString& refusal)
    {
        if (refusal.isEmpty())
            m_useQt = true;
        else
            m_refusal = refusal;
        XML_StopParser(m_parser, XML_FALSE);
    }
    static bool Prefixed(const XML_Char* name)
    {
        return std::strchr(name, ':') != nullptr || std::strncmp(name, "xmlns", 5) == 0;
    }
    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<SessionScan*>(data);
        ++self->m_depth;
        if (Prefixed(name)) {
            self->stop({});
            return;
        }
        for (const XML_Char** a = attributes; *a; a += 2) {
            if (Prefixed(a[0])) {
                self->stop({});
                return;
            }
        }
        if (self->m_depth == 1) {
            if (std::strcmp(name, "Session") != 0) {
                self->stop(QStringLiteral("the root element is not Session"));
                return;
            }
            for (const XML_Char** a = attributes; *a; a += 2)
                self->m_attributes.insert(QString::fromUtf8(a[0]), QString::fromUtf8(a[1]));
        } else if (self->m_depth == 2 && self->m_kind == name) {
            self->m_inRecord = true;
            self->m_segmentStart = XML_GetCurrentByteIndex(self->m_parser);
        }
        if (self->m_inRecord)
            self->m_startTagEnd = XML_GetCurrentByteIndex(self->m_parser) + XML_GetCurrentByteCount(self->m_parser);
    }
    static void XMLCALL onEnd(void* data, const XML_Char*)
    {
        auto* self = static_cast<SessionScan*>(data);
        if (self->m_inRecord) {
            // The end of an empty element tag ("<a/>") comes with no bytes of its own.
            const int count = XML_GetCurrentByteCount(self->m_parser);
            const qint64 at = XML_GetCurrentByteIndex(self->m_parser);
            qint64 end = count > 0 ? at + count : self->m_startTagEnd;
            if (count > 0 && at == self->m_startTagEnd) {
                // "<a></a>" goes out as "<a/>", as a writer puts an element with nothing in it.
                self->m_segments.push_back({self->m_segmentStart, self->m_startTagEnd - 1, true});
                self->m_segmentStart = end;
            }
            if (self->m_depth == 2) {
                if (self->m_segmentStart < end)
                    self->m_segments.push_back({self->m_segmentStart, end, false});
                self->m_inRecord = false;
            }
            self->m_startTagEnd = -1;
        }
        --self->m_depth;
    }
    static void XMLCALL onDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int)
    {
        if (encoding && qstricmp(encoding, "UTF-8") != 0)
            static_cast<SessionScan*>(data)->stop({});
    }
    static void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<SessionScan*>(data)->stop(QStringLiteral("a document type declaration is not accepted"));
    }

    QByteArray m_kind;
    XML_Parser m_parser;
    qint64 m_fed = 0;
    int m_depth = 0;
    bool m_inRecord = false;
    qint64 m_segmentStart = 0;
    qint64 m_startTagEnd = -1;
    bool m_useQt = false;
    QString m_refusal;
    QHash<QString, QString> m_attributes;
    std::vector<Segment> m_segments;
};

// A write-only device appending to the array it is pointed at: the download's writer keeps its
// state (the open elements) from one step to the next while its output goes into each step's piece.
class AppendDevice : public QIODevice
{
public:
    AppendDevice() { open(QIODevice::WriteOnly); }
    void setTarget(QByteArray* target) { m_target = target; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_target->append(data, size);
        return size;
    }

private:
    QByteArray* m_target = nullptr;
};

// One session file to be served, open from the moment it is counted until it has been sent.
struct ServedFile
{
    QString kind;
    QString name;
    std::unique_ptr<QFile> file;
    bool valid = false;
    QHash<QString, QString> attributes;
    std::vector<Segment> segments;     // the records, in file order
    std::optional<SessionFile> tokens; // read by Qt's reader instead
};

struct ServedSession
{
    QString id;
    std::vector<ServedFile> files;
};

// The download: the frame goes out at once; every waiting file is then checked (the total comes
// before the sessions), and the sessions follow one after another as the client takes them.
class DownloadJob : public ReplyJob
{
public:
    DownloadJob(QString user, const QString& sessionsDir) : m_user(std::move(user))
    {
        const QDir sessions(sessionsDir);
        QMap<QString, QStringList> kindsById;
        for (const QFileInfo& info : sessions.entryInfoList(QDir::Files)) {
            QString kind;
            QString id;
            if (ParseSessionFileName(info.fileName(), &kind, &id))
                kindsById[id].append(kind);
        }
        std::vector<QString> ids(kindsById.keyBegin(), kindsById.keyEnd());
        std::sort(ids.begin(), ids.end(), SessionIdLess);
        for (const QString& id : ids) {
            ServedSession session{id, {}};
            for (const QString& kind : {QStringLiteral("Responses"), QStringLiteral("Complements")}) {
                if (!kindsById.value(id).contains(kind))
                    continue;
                ServedFile file;
                file.kind = kind;
                file.name = kind + QLatin1Char('_') + id + QStringLiteral(".xml");
                file.file = std::make_unique<QFile>(sessions.filePath(file.name));
                session.files.push_back(std::move(file));
            }
            m_sessions.push_back(std::move(session));
        }
        m_xml.setDevice(&m_device);
    }

    bool streamed() const override { return true; }

    bool step(QByteArray& out) override
    {
        m_device.setTarget(&out);
        switch (m_phase) {
        case Phase::Start:
            out += kDeclaration;
            m_xml.writeStartElement(QStringLiteral("Survey"));
            m_xml.writeAttribute(QStringLiteral("WS_VERSION"), kVersion);
            m_xml.writeTextElement(QStringLiteral("DataFile"), QStringLiteral("Responses"));
            m_phase = Phase::Check;
            return false;
        case Phase::Check:
            if (check()) {
                m_xml.writeTextElement(QStringLiteral("TotalBytes"), QString::number(m_total));
                m_phase = Phase::Copy;
            }
            return false;
        case Phase::Copy:
            if (!copy(out))
                return false;
            m_xml.writeTextElement(QStringLiteral("SyncStamp"),
                                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            m_xml.writeEndElement();
            m_phase = Phase::Done;
            return true;
        case Phase::Done:
            return true;
        }
        return true;
    }

    QString logLine(bool finished) const override
    {
        if (!finished)
            return QStringLiteral("download for %1 broken off after %2 of %3 sessions")
                .arg(m_user)
                .arg(m_sent)
                .arg(m_sessions.size());
        QString log = QStringLiteral("download for %1: %2 sessions, %3 bytes").arg(m_user).arg(m_sent).arg(m_total);
        for (const QString& p : m_problems)
            log += QStringLiteral("; ") + p;
        return log;
    }

private:
    enum class Phase
    {
        Start,
        Check,
        Copy,
        Done
    };

    void skip(ServedFile& file, const QString& why)
    {
        m_problems.append(QStringLiteral("%1 skipped: %2").arg(file.name, why));
        file.file.reset();
        file.valid = false;
    }

    // Checks files until a slice has been read; true once all are checked.
    bool check()
    {
        qint64 budget = kSlice;
        while (budget > 0 && m_checking < m_sessions.size()) {
            ServedSession& session = m_sessions[m_checking];
            if (m_checkingFile >= session.files.size()) {
                // Sessions left without a file that parses are not served.
                std::erase_if(session.files, [](const ServedFile& f) { return !f.valid; });
                if (session.files.empty())
                    m_sessions.erase(m_sessions.begin() + qsizetype(m_checking));
                else
                    ++m_checking;
                m_checkingFile = 0;
                continue;
            }
            ServedFile& file = session.files[m_checkingFile];
            if (!m_scan) {
                if (!file.file->open(QIODevice::ReadOnly)) {
                    skip(file, file.file->errorString());
                    ++m_checkingFile;
                    continue;
                }
                m_scan = std::make_unique<SessionScan>(file.kind);
                m_scanned = 0;
            }
            const QByteArray block = file.file->read(std::min(budget, kSlice));
            budget -= std::max<qint64>(block.size(), 1);
            m_scanned += block.size();
            const SessionScan::Result result = m_scan->feed(block, block.isEmpty() || file.file->atEnd());
            if (result == SessionScan::Result::More)
                continue;
            if (result == SessionScan::Result::Done) {
                file.attributes = std::move(m_scan->attributes());
                file.segments = std::move(m_scan->segments());
                file.valid = true;
                m_total += m_scanned;
            } else if (result == SessionScan::Result::Refused) {
                skip(file, m_scan->refusal());
            } else {
                SessionFile tokens{file.kind, {}, {}};
                QString error;
                if (!file.file->seek(0)) {
                    skip(file, file.file->errorString());
                } else if (tokens.bytes = file.file->readAll(); !CheckSessionFile(&tokens, &error)) {
                    skip(file, error);
                } else {
                    for (const QXmlStreamAttribute& a : tokens.attributes)
                        file.attributes.insert(a.qualifiedName().toString(), a.value().toString());
                    m_total += tokens.bytes.size();
                    budget -= tokens.bytes.size();
                    file.tokens = std::move(tokens);
                    file.file.reset();
                    file.valid = true;
                }
            }
            m_scan.reset();
            ++m_checkingFile;
        }
        return m_checking >= m_sessions.size();
    }

    // Copies records until a piece of the reply is made; true once every session is out.
    bool copy(QByteArray& out)
    {
        while (out.size() < kReplyPiece && m_copying < m_sessions.size()) {
            ServedSession& session = m_sessions[m_copying];
            if (!m_sessionOpen) {
                m_xml.writeStartElement(QStringLiteral("Session"));
                m_xml.writeAttribute(QStringLiteral("Id"), session.id);
                for (const QString& attribute : SessionAttributes())
                    m_xml.writeAttribute(attribute, session.files.front().attributes.value(attribute));
                m_sessionOpen = true;
                m_copyingFile = 0;
                m_range = 0;
                m_rangeAt = -1;
            }
            if (m_copyingFile >= session.files.size()) {
                m_xml.writeEndElement();
                session.files.clear(); // closes them
                m_sessionOpen = false;
                ++m_copying;
                ++m_sent;
                continue;
            }
            ServedFile& file = session.files[m_copyingFile];
            if (file.tokens) {
                CopyRecords(*file.tokens, m_xml);
                nextFile();
                continue;
            }
            if (m_range >= file.segments.size()) {
                nextFile();
                continue;
            }
            if (m_rangeAt < 0) {
                m_xml.writeCharacters(QString()); // closes the open start tag before bytes go in as they stand
                m_rangeAt = file.segments[m_range].begin;
            }
            const Segment& segment = file.segments[m_range];
            while (m_rangeAt < segment.end && out.size() < kReplyPiece) {
                if (m_rangeAt < m_blockAt || m_rangeAt >= m_blockAt + m_block.size()) {
                    m_block = file.file->seek(m_rangeAt) ? file.file->read(kSlice) : QByteArray();
                    m_blockAt = m_rangeAt;
                    if (m_block.isEmpty()) {
                        // The file was cut short by someone else after it was counted: the reply
                        // cannot be finished as announced, so it is broken off.
                        m_problems.append(QStringLiteral("%1 changed while it was served").arg(file.name));
                        m_failed = true;
                        return true;
                    }
                }
                const qint64 n = std::min(segment.end, m_blockAt + m_block.size()) - m_rangeAt;
                out.append(m_block.constData() + (m_rangeAt - m_blockAt), qsizetype(n));
                m_rangeAt += n;
            }
            if (m_rangeAt >= segment.end) {
                if (segment.closeEmpty)
                    out += "/>";
                ++m_range;
                m_rangeAt = m_range < file.segments.size() ? file.segments[m_range].begin : -1;
            }
        }
        return m_copying >= m_sessions.size();
    }

    void nextFile()
    {
        ++m_copyingFile;
        m_range = 0;
        m_rangeAt = -1;
        m_block.clear();
        m_blockAt = -1;
    }

public:
    bool failed() const override { return m_failed; }

private:
    QString m_user;
    std::vector<ServedSession> m_sessions;
    AppendDevice m_device;
    QXmlStreamWriter m_xml;
    Phase m_phase = Phase::Start;
    qint64 m_total = 0;
    QStringList m_problems;
    bool m_failed = false;

    size_t m_checking = 0;
    size_t m_checkingFile = 0;
    std::unique_ptr<SessionScan> m_scan;
    qint64 m_scanned = 0;

    size_t m_copying = 0;
    size_t m_copyingFile = 0;
    bool m_sessionOpen = false;
    size_t m_range = 0;
    qint64 m_rangeAt = -1;
    QByteArray m_block;
    qint64 m_blockAt = -1;
    int m_sent = 0;
};

// A text/xml request: read a slice at a time, then answered by the job it names.
class XmlRequestJob : public ReplyJob
{
public:
    XmlRequestJob(SyncService& service, QByteArray body) : m_service(service), m_reader(std::move(body)) {}

    bool streamed() const override { return m_next && m_next->streamed(); }
    bool failed() const override { return m_next && m_next->failed(); }
    QString logLine(bool finished) const override { return m_next ? m_next->logLine(finished) : QString(); }

    bool step(QByteArray& out) override
    {
        if (!m_next) {
            if (!read())
                return false;
            m_next = answer();
        }
        return m_next->step(out);
    }

private:
    // True once the whole body is read.
    bool read()
    {
        m_reader.feed();
        QXmlStreamReader& xml = m_reader.xml();
        while (NextToken(xml)) {
            if (xml.isEndElement()) {
                if (m_requestDepth == m_depth)
                    m_requestDepth = -1;
                --m_depth;
                continue;
            }
            if (xml.isCharacters() && m_requestDepth == m_depth)
                m_request += xml.text(); // the text of Request itself, not of its children
            if (!xml.isStartElement())
                continue;
            ++m_depth;
            const QString name = xml.name().toString();
            if (!m_sawRoot) {
                m_sawRoot = true;
                if (name != QLatin1String("Survey")) {
                    xml.raiseError(QStringLiteral("the root element is not Survey"));
                    break;
                }
                const QXmlStreamAttributes a = xml.attributes();
                m_sawUser = a.hasAttribute(QStringLiteral("Username"));
                m_sawPassword = a.hasAttribute(QStringLiteral("Password"));
                m_user = a.value(QStringLiteral("Username")).toString();
                m_password = a.value(QStringLiteral("Password")).toString();
            } else if (name == QLatin1String("Request") && !m_sawRequest) {
                m_sawRequest = true;
                m_requestDepth = m_depth;
                m_dataFile = xml.attributes().value(QStringLiteral("DataFile")).toString();
            }
        }
        return !m_reader.wantsMore();
    }

    std::unique_ptr<ReplyJob> answer()
    {
        QString error;
        if (m_reader.xml().hasError())
            error = m_reader.error();
        else if (!m_sawRoot)
            error = QStringLiteral("no root element");
        else if (!m_sawUser || !m_sawPassword)
            error = QStringLiteral("Username or Password missing");
        else if (!m_sawRequest)
            error = QStringLiteral("Request missing");
        if (!error.isEmpty())
            return SyncService::refusal(QStringLiteral("Malformed request: ") + error,
                                        QStringLiteral("request refused: ") + error);
        if (!m_service.checkCredentials(m_user, m_password, &error))
            return SyncService::refusal(QStringLiteral("Invalid username or password"),
                                        QStringLiteral("request refused: ") + error);
        const QString request = m_request.trimmed();
        if (request == QLatin1String("Responses"))
            return m_service.download(m_user);
        if (request == QLatin1String("Delete"))
            return m_service.remove(m_user, m_dataFile);
        return SyncService::refusal(QStringLiteral("Unknown request: %1").arg(Clip(request)),
                                    QStringLiteral("request refused for %1: unknown request").arg(m_user));
    }

    SyncService& m_service;
    SlicedReader m_reader;
    std::unique_ptr<ReplyJob> m_next;
    int m_depth = 0;
    int m_requestDepth = -1;
    bool m_sawRoot = false;
    bool m_sawUser = false;
    bool m_sawPassword = false;
    bool m_sawRequest = false;
    QString m_user;
    QString m_password;
    QString m_request;
    QString m_dataFile;
};

// An accepted upload: its document is checked a slice at a time, then stored.
class UploadJob : public ReplyJob
{
public:
    UploadJob(QString user, QString name, QString path, QByteArray content)
        : m_user(std::move(user)), m_name(std::move(name)), m_path(std::move(path)), m_size(content.size()),
          m_reader(content), m_content(std::move(content))
    {
    }

    QString logLine(bool finished) const override { return m_next ? m_next->logLine(finished) : QString(); }

    bool step(QByteArray& out) override
    {
        if (!m_next) {
            m_reader.feed();
            // Only well-formed text without a DTD gets through.
            QXmlStreamReader& xml = m_reader.xml();
            while (NextToken(xml)) {
                if (xml.isStartElement() && m_root.isEmpty())
                    m_root = xml.name().toString();
            }
            if (m_reader.wantsMore())
                return false;
            m_next = store();
        }
        return m_next->step(out);
    }

private:
    std::unique_ptr<ReplyJob> store()
    {
        QString error;
        if (m_reader.xml().hasError())
            error = m_reader.error();
        else if (m_root.isEmpty())
            error = QStringLiteral("no root element");
        else if (m_root != QLatin1String("Survey"))
            error = QStringLiteral("the root element is not Survey");
        if (!error.isEmpty())
            return SyncService::refusal(QStringLiteral("Malformed data file %1: %2").arg(m_name, error),
                                        QStringLiteral("upload refused for %1: %2 %3").arg(m_user, m_name, error));
        if (!WriteFileAtomically(m_path, m_content, &error))
            return SyncService::refusal(QStringLiteral("The data file could not be stored"),
                                        QStringLiteral("upload failed: ") + error);
        ReplyWriter reply;
        reply.element(QStringLiteral("DataFile"), m_name);
        reply.element(QStringLiteral("TotalBytes"), QString::number(m_size));
        return std::make_unique<FixedReply>(
            200, reply.finish(), QStringLiteral("upload %1 for %2: %3 bytes").arg(m_name, m_user).arg(m_size));
    }

    QString m_user;
    QString m_name;
    QString m_path;
    qsizetype m_size;
    SlicedReader m_reader;
    QByteArray m_content;
    QString m_root;
    std::unique_ptr<ReplyJob> m_next;
};

} // namespace

SyncService::SyncService(QString dataDir) : m_dataDir(std::move(dataDir)) {}

QByteArray SyncService::errorReply(const QString& message)
{
    ReplyWriter reply;
    reply.element(QStringLiteral("Error"), message);
    return reply.finish();
}

std::unique_ptr<ReplyJob> SyncService::refusal(const QString& message, const QString& logLine, int status)
{
    return std::make_unique<FixedReply>(status, errorReply(message), logLine);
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

std::unique_ptr<ReplyJob> SyncService::upload(UploadForm form)
{
    if (!form.username || !form.password || !form.fileName)
        return refusal(QStringLiteral("Malformed request: Username, Password and DataFile are required"),
                       QStringLiteral("upload refused: a field is missing"));
    QString why;
    if (!checkCredentials(*form.username, *form.password, &why))
        return refusal(QStringLiteral("Invalid username or password"), QStringLiteral("upload refused: ") + why);

    // Clients send their whole local path; only its last component names the document.
    QString name = *form.fileName;
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (!UploadNames().contains(name))
        return refusal(QStringLiteral("Not an accepted data file: %1").arg(Clip(name)),
                       QStringLiteral("upload refused for %1: file name %2").arg(*form.username, Clip(name)));
    const QString path = UserRoot(m_dataDir, *form.username) + QStringLiteral("/upload/") + name;
    return std::make_unique<UploadJob>(*form.username, name, path, std::move(form.content));
}

std::unique_ptr<ReplyJob> SyncService::xmlRequest(QByteArray body)
{
    return std::make_unique<XmlRequestJob>(*this, std::move(body));
}

std::unique_ptr<ReplyJob> SyncService::download(const QString& user)
{
    return std::make_unique<DownloadJob>(user, UserRoot(m_dataDir, user) + QStringLiteral("/sessions"));
}

std::unique_ptr<ReplyJob> SyncService::remove(const QString& user, const QString& dataFile)
{
    // The name must be a bare session file name: no folder, no "..", nothing but the pattern.
    if (!ParseSessionFileName(dataFile))
        return refusal(QStringLiteral("Not a session data file: %1").arg(Clip(dataFile)),
                       QStringLiteral("delete refused for %1: bad name %2").arg(user, Clip(dataFile)));
    const QString path = UserRoot(m_dataDir, user) + QStringLiteral("/sessions/") + dataFile;
    if (!QFileInfo(path).isFile())
        return refusal(QStringLiteral("Data file not found: %1").arg(dataFile),
                       QStringLiteral("delete refused for %1: %2 not found").arg(user, dataFile));
    QFile file(path);
    if (!file.remove())
        return refusal(QStringLiteral("Data file could not be deleted: %1").arg(dataFile),
                       QStringLiteral("delete failed for %1: %2").arg(dataFile, file.errorString()));
    ReplyWriter reply;
    reply.element(QStringLiteral("DataFile"), dataFile);
    return std::make_unique<FixedReply>(200, reply.finish(), QStringLiteral("delete %1 for %2").arg(dataFile, user));
}

} // namespace quillon::tools
