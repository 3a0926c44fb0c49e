/*
 * Builds the documents sent to and written for the sync service as strings, and reads its replies
 * and record files into ServiceReply and RecordList. Writers escape text by hand and begin with
 * kDeclaration. A byte reply or a seekable record file first goes to ScanServiceReply or
 * ScanRecordFile; only when the scanner declines are the same bytes read by QXmlStreamReader
 * through a QBuffer, while a QString reply or a sequential device goes to Qt's reader directly.
 * Every reader refuses input larger than ReplyLimit before parsing, and the Qt path also refuses a
 * document type declaration or an entity reference.
 */
#include "SyncDocuments.h"

#include "AppState.h"
#include "Dataset.h"
#include "Errors.h"
#include "Folders.h"
#include "MessageDialog.h"
#include "ReplyScanner.h"
#include "UiHooks.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace quillon {

namespace {

// Prefix of every document built here: export files, requests and client error replies.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>");

bool isAllowedChar(char16_t c)
{
    // Printable ASCII without the backtick; EscapeXmlText writes any other unit as a decimal
    // reference, so "é" (0xE9) becomes "&#233;" and a tab becomes "&#9;".
    return c >= 0x20 && c <= 0x7e && c != u'`';
}

// Text as the document writer escapes it once more: markup characters, and in attribute values the
// quote and the white space that a reader would otherwise fold into spaces.
QString markupEscape(const QString& text, bool attribute)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            // A double quote only ends an attribute value, so in element text it stands as itself.
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case u'\t':
        case u'\n':
        case u'\r':
            // A reader folds tab, newline and carriage return in an attribute value into spaces,
            // so they go out as references to survive: "\n" becomes "&#10;".
            if (attribute)
                out += QStringLiteral("&#%1;").arg(int(c));
            else
                out += qc;
            break;
        default:
            out += qc;
        }
    }
    return out;
}

// Leading and trailing blanks and control characters go, as the column text is trimmed.
QString trimControls(const QString& s)
{
    // Every unit at or below 0x20 counts as blank. So "\t ab \r\n" gives "ab", and an all-blank
    // string gives an empty one.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

QString requestHead(const QString& username, const QString& password)
{
    // Opens the Survey root with the credentials as attributes; callers append the body and
    // "</Survey>".
    return kDeclaration + QStringLiteral("<Survey Username=\"") + markupEscape(username, true) +
           QStringLiteral("\" Password=\"") + markupEscape(password, true) + QStringLiteral("\">");
}

// Reads the fields of one record element; the reader stands on its start and ends on its end.
void readRecord(QXmlStreamReader& xml, RecordList& into)
{
    // A field that is missing stays a null string, which RecordNumber reads as 0; a repeated field
    // keeps its last text because each read overwrites.
    QString respondent, question, choice, answer;
    // readNextStartElement returns false on the record's own end element, so the reader finishes
    // on it; any unknown child is skipped whole, nested elements included.
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        QString* target = nullptr;
        if (name == u"Respondent")
            target = &respondent;
        else if (name == u"Question")
            target = &question;
        else if (name == u"Choice")
            target = &choice;
        else if (name == u"Answer")
            target = &answer;
        if (target)
            *target = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            xml.skipCurrentElement();
    }
    // Numbers are parsed only after all children are read, so the order of the fields inside the
    // record does not matter.
    into.add(RecordNumber(respondent), RecordNumber(question), RecordNumber(choice), answer);
}

QString tooLarge()
{
    // The message names the limit in effect at the time, not the compile-time default.
    return tr2(QStringLiteral("A resposta tem mais de %1 bytes e não é lida"),
               QStringLiteral("The reply is larger than %1 bytes and is not read"))
        .arg(ReplyLimit());
}

QString streamError(const QXmlStreamReader& xml)
{
    // Carries the reader's own message with its line and column.
    return tr2(QStringLiteral("A resposta não é um documento XML válido: %1 (linha %2, coluna %3)"),
               QStringLiteral("The reply is not a valid XML document: %1 (line %2, column %3)"))
        .arg(xml.errorString())
        .arg(xml.lineNumber())
        .arg(xml.columnNumber());
}

QString dtdRefused()
{
    return tr2(
        QStringLiteral("A resposta não é aceita: ela contém uma declaração de tipo de documento, que pode declarar "
                       "entidades"),
        QStringLiteral("The reply is not accepted: it holds a document type declaration, which may declare "
                       "entities"));
}

ServiceReply readReply(QXmlStreamReader& xml)
{
    ServiceReply reply;
    // depth counts open elements; sessionDepth is the depth of the Session being collected, 0
    // while none is.
    int depth = 0;
    int sessionDepth = 0;
    SessionInfo session;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Either token drops everything read so far and leaves only the failure text.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            reply = ServiceReply();
            reply.failure = dtdRefused();
            return reply;
        }
        if (token == QXmlStreamReader::EndElement) {
            // Only the end element at the Session's own depth closes it; the check runs before
            // depth is lowered because depth still includes the element now ending.
            if (sessionDepth > 0 && depth == sessionDepth) {
                reply.sessions.append(std::move(session));
                session = SessionInfo();
                sessionDepth = 0;
            }
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QStringView name = xml.name();
        // On the root only WS_VERSION is read; when it is absent, version is left untouched.
        if (depth == 1) {
            const QXmlStreamAttributes attrs = xml.attributes();
            if (attrs.hasAttribute(QLatin1String("WS_VERSION")))
                reply.version = attrs.value(QLatin1String("WS_VERSION")).toString();
            continue;
        }
        if (depth == 2) {
            std::optional<QString>* part = nullptr;
            // The first Error, DataFile, TotalBytes or SyncStamp under the root wins; with two
            // Error elements the second one's text is read and dropped.
            if (name == u"Error")
                part = &reply.error;
            else if (name == u"DataFile")
                part = &reply.dataFile;
            else if (name == u"TotalBytes")
                part = &reply.totalBytes;
            else if (name == u"SyncStamp")
                part = &reply.syncStamp;
            if (part) {
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (!part->has_value())
                    *part = text;
                // readElementText consumes the end element, which readNext therefore never
                // returns, so depth is lowered here instead.
                --depth;
                continue;
            }
        }
        // A Session nested in another one is not started anew while sessionDepth is set. An absent
        // attribute gives a null string.
        if (sessionDepth == 0 && name == u"Session") {
            sessionDepth = depth;
            const QXmlStreamAttributes a = xml.attributes();
            session.Id = a.value(QLatin1String("Id")).toString();
            session.SerialNumber = a.value(QLatin1String("SerialNumber")).toString();
            session.Manufacturer = a.value(QLatin1String("Manufacturer")).toString();
            session.Device_Model = a.value(QLatin1String("Device_Model")).toString();
            session.Android_Version = a.value(QLatin1String("Android_Version")).toString();
            session.Android_Id = a.value(QLatin1String("Android_Id")).toString();
            session.Account = a.value(QLatin1String("Account")).toString();
            session.Operator = a.value(QLatin1String("Operator")).toString();
            session.Location = a.value(QLatin1String("Location")).toString();
            continue;
        }
        // Outside a session these names are only counted in depth; inside, readRecord reads
        // through the end element, so depth comes back down here.
        if (sessionDepth > 0 && (name == u"Responses" || name == u"Complements")) {
            readRecord(xml, name == u"Responses" ? *session.responses : *session.complements);
            --depth;
        }
    }
    // A reader error found at any point replaces the partial reply with just the failure.
    if (xml.hasError()) {
        reply = ServiceReply();
        reply.failure = streamError(xml);
    }
    return reply;
}

// Records named kind are taken at any depth and appended to records; those added before a later
// failure stay there.
bool readRecordFile(QXmlStreamReader& xml, const QString& kind, RecordList& records, QString* error)
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            *error = tr2(QStringLiteral("O arquivo contém uma declaração de tipo de documento, que não é aceita"),
                         QStringLiteral("The file holds a document type declaration, which is not accepted"));
            return false;
        }
        if (token == QXmlStreamReader::StartElement && xml.name() == kind)
            readRecord(xml, records);
    }
    if (xml.hasError()) {
        *error = tr2(QStringLiteral("O arquivo não é um documento XML válido: %1 (linha %2, coluna %3)"),
                     QStringLiteral("The file is not a valid XML document: %1 (line %2, column %3)"))
                     .arg(xml.errorString())
                     .arg(xml.lineNumber())
                     .arg(xml.columnNumber());
        return false;
    }
    return true;
}

} // namespace

namespace {
// One limit for every reader in this file; it starts at kMaxReplyBytes.
qint64 g_replyLimit = kMaxReplyBytes;
} // namespace

qint64 ReplyLimit()
{
    return g_replyLimit;
}

void SetReplyLimit(qint64 bytes)
{
    // Zero or a negative value restores the default, so SetReplyLimit(0) gives kMaxReplyBytes.
    g_replyLimit = bytes > 0 ? bytes : kMaxReplyBytes;
}

QString EscapeXmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'\'':
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        default:
            // Anything outside the allowed range becomes a reference; a control character such as
            // "\r" comes out as "&#13;".
            if (isAllowedChar(c))
                out += qc;
            else
                out += QStringLiteral("&#%1;").arg(int(c));
        }
    }
    return out;
}

QString FieldToXmlText(FieldType type, const QVariant& value)
{
    switch (type) {
    case FieldType::String:
        // Strings are trimmed and escaped here; a null string stays empty, and DBtoXML then writes
        // it as an empty element.
        return value.isNull() ? QString() : EscapeXmlText(trimControls(value.toString()));
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Byte:
        // Null numbers are written as "0", not left empty.
        return value.isNull() ? QStringLiteral("0") : QString::number(value.toLongLong());
    case FieldType::Boolean:
        return !value.isNull() && value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldType::Float:
        return value.isNull() ? QStringLiteral("0")
                              : QLocale().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldType::DateTime:
    case FieldType::Date: {
        QDateTime dt;
        if (!value.isNull())
            dt =
                value.metaType().id() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0)) : value.toDateTime();
        if (!dt.isValid())
            return QStringLiteral("0000-00-00T00:00:00.0000000-00:00");
        // "zzz" gives three fraction digits; four zeros pad them to seven, and the offset is
        // always written as "-00:00", whatever the local zone.
        return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("0000-00:00");
    }
    // Memo and Unknown fall through to the empty string, which becomes a self-closing element.
    case FieldType::Memo:
        // long text comes as wide text from the local database, which the document leaves empty
    case FieldType::Unknown:
        break;
    }
    return QString();
}

void DBtoXML(QObject* Sender, Dataset& DBTable, AffectRecords affect, const QString& Alias, const QString& Filename)
{
    Q_UNUSED(Sender);
    const QFileInfo name(Filename);
    // The file's base name also names each row element, so "Answers.db" gives Answers.xml holding
    // <Answers> rows.
    const QString rowName = name.completeBaseName();
    const QString path = IncludeTrailingPathDelimiter(Alias) + rowName + QStringLiteral(".xml");
    if (QFile::exists(path))
        QFile::remove(path);
    try {
        if (!DBTable.active())
            DBTable.open();
        QString doc = kDeclaration + QStringLiteral("<Survey Username=\"") +
                      markupEscape(appState().WebUsername, true) + QStringLiteral("\" Password=\"") +
                      markupEscape(appState().WebPassword, true) + QLatin1Char('"');
        QList<int> columns;
        for (int i = 0; i < DBTable.fields().size(); ++i)
            if (DBTable.fields().at(i).stored)
                columns << i;
        QList<int> rows;
        // arCurrent writes at most the current row; with no current row the root is written
        // self-closed.
        if (affect == arCurrent) {
            if (DBTable.currentIndex() >= 0)
                rows << DBTable.currentIndex();
        } else {
            for (int r = 0; r < DBTable.recordCount(); ++r)
                rows << r;
        }
        if (rows.isEmpty()) {
            doc += QStringLiteral("/>");
        } else {
            doc += QLatin1Char('>');
            for (int r : rows) {
                doc += QLatin1Char('<') + rowName + QLatin1Char('>');
                for (int c : columns) {
                    const Field& f = DBTable.fields().at(c);
                    // Text is escaped twice: a string "a<b" becomes "a&lt;b" in FieldToXmlText and
                    // then "a&amp;lt;b" in the file.
                    const QString text = FieldToXmlText(f.type, DBTable.valueAt(r, c));
                    if (text.isEmpty())
                        doc += QLatin1Char('<') + f.name + QStringLiteral("/>");
                    else
                        doc += QLatin1Char('<') + f.name + QLatin1Char('>') + markupEscape(text, false) +
                               QStringLiteral("</") + f.name + QLatin1Char('>');
                }
                doc += QStringLiteral("</") + rowName + QLatin1Char('>');
            }
            doc += QStringLiteral("</Survey>");
        }
        // The document carries the web password: the file is owner-only from its first byte on, and
        // the save over it keeps the mode of the file it replaces.
        QString why;
        // An empty why is taken to mean the old file exists and could not be removed.
        if (!CreateOwnerOnlyFile(path, &why))
            throw QuillonError(tr2(QStringLiteral("Não é possível criar o arquivo %1: %2"),
                                   QStringLiteral("Cannot create the file %1: %2"))
                                   .arg(path, why.isEmpty() ? tr2(QStringLiteral("existe e não pode ser removido"),
                                                                  QStringLiteral("it exists and cannot be removed"))
                                                            : why));
        // QSaveFile writes to a temporary file and only replaces path on commit.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            // The owner-only file made above is removed on failure so that no empty file stays
            // behind.
            QFile::remove(path);
            throw QuillonError(tr2(QStringLiteral("Não é possível criar o arquivo %1: %2"),
                                   QStringLiteral("Cannot create the file %1: %2"))
                                   .arg(path, file.errorString()));
        }
        file.write(doc.toUtf8());
        if (!file.commit()) {
            QFile::remove(path);
            throw QuillonError(tr2(QStringLiteral("Não é possível gravar o arquivo %1: %2"),
                                   QStringLiteral("Cannot write the file %1: %2"))
                                   .arg(path, file.errorString()));
        }
    } catch (const QuillonError& e) {
        // Only a QuillonError raised in the block lands here; it ends in a beep and a dialog, and
        // the caller gets no return value to test.
        Beep();
        MessageDialog(e.message(), mtError, mbOK, 0);
    }
}

QString DownloadRequestXml(const QString& username, const QString& password)
{
    return requestHead(username, password) + QStringLiteral("<Request>Responses</Request></Survey>");
}

QString DeleteRequestXml(const QString& username, const QString& password, const QString& dataKind,
                         const QString& sessionId)
{
    // The DataFile attribute names the file as kind, underscore and session id: "Responses" and
    // "42" give "Responses_42.xml".
    return requestHead(username, password) + QStringLiteral("<Request DataFile=\"") +
           markupEscape(dataKind + QLatin1Char('_') + sessionId + QStringLiteral(".xml"), true) +
           QStringLiteral("\">Delete</Request></Survey>");
}

QString ClientErrorReply(const QString& message)
{
    // The message is escaped: a transport text holding "<" or "&" must still give a document.
    return kDeclaration + QStringLiteral("<Survey><Error>") + markupEscape(message, false) +
           QStringLiteral("</Error></Survey>");
}

void RecordList::add(qint32 respondent, qint32 question, qint32 choice, QStringView answer)
{
    // All answers share one text; each record keeps its offset and length, so adding "yes" then
    // "no" gives offsets 0 and 3 with lengths 3 and 2.
    SyncRecord r;
    r.respondent = respondent;
    r.question = question;
    r.choice = choice;
    r.answerAt = m_answers.size();
    r.answerLength = qint32(answer.size());
    m_answers.append(answer);
    m_records.push_back(r);
}

void RecordList::reserve(qsizetype records, qsizetype answerChars)
{
    m_records.reserve(size_t(records));
    m_answers.reserve(answerChars);
}

std::shared_ptr<RecordList> SessionInfo::records(const QString& kind) const
{
    // Any kind other than "Complements" selects the responses list.
    return kind == QLatin1String("Complements") ? complements : responses;
}

ServiceReply ReadServiceReplyWithQt(const QByteArray& bytes)
{
    if (bytes.size() > ReplyLimit()) {
        ServiceReply r;
        r.failure = tooLarge();
        return r;
    }
    // Read through a device: given the bytes at once, the reader would decode all of them into one
    // wide string, twice the reply's size; from a device it decodes a small block at a time.
    QBuffer buffer;
    // The buffer holds the same bytes, so the whole reply never exists as one wide string.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    return readReply(xml);
}

ServiceReply ReadServiceReply(const QByteArray& bytes)
{
    if (bytes.size() > ReplyLimit()) {
        ServiceReply r;
        r.failure = tooLarge();
        return r;
    }
    {
        // A declined scan leaves scanned partly filled; it is dropped at the end of this block,
        // before Qt's reader starts afresh.
        ServiceReply scanned;
        if (ScanServiceReply(bytes, &scanned))
            return scanned;
    }
    return ReadServiceReplyWithQt(bytes);
}

ServiceReply ReadServiceReply(const QString& text)
{
    // Here the limit is compared with UTF-16 units, not bytes, and the scanner is not tried.
    if (qint64(text.size()) > ReplyLimit()) {
        ServiceReply r;
        r.failure = tooLarge();
        return r;
    }
    QXmlStreamReader xml(text);
    return readReply(xml);
}

bool ReadRecordFile(QIODevice& device, const QString& kind, RecordList& records, QString* error)
{
    if (device.size() > ReplyLimit()) {
        *error = tr2(QStringLiteral("O arquivo tem mais de %1 bytes e não é lido"),
                     QStringLiteral("The file is larger than %1 bytes and is not read"))
                     .arg(ReplyLimit());
        return false;
    }
    // A sequential device cannot be read a second time after a declined scan, so only Qt's reader
    // sees it.
    if (device.isSequential()) {
        QXmlStreamReader xml(&device);
        return readRecordFile(xml, kind, records, error);
    }
    // The scanner takes the whole file at once; what it declines, Qt's reader reads from the same bytes.
    const QByteArray bytes = device.readAll();
    RecordList scanned;
    if (ScanRecordFile(bytes, kind, &scanned)) {
        // An empty target takes the scanned list whole; otherwise each record is appended after
        // those already there.
        if (records.isEmpty()) {
            records = std::move(scanned);
        } else {
            for (qsizetype i = 0; i < scanned.size(); ++i) {
                const SyncRecord& r = scanned.at(i);
                records.add(r.respondent, r.question, r.choice, scanned.answer(r));
            }
        }
        return true;
    }
    // The fallback reads the bytes already taken from the device, not the device itself.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&buffer);
    return readRecordFile(xml, kind, records, error);
}

qint32 RecordNumber(QStringView text)
{
    bool ok = false;
    // Surrounding white space is trimmed and only decimal is read; empty, null, non-numeric or
    // overflowing text gives 0, so " 12 " gives 12 and "2147483648" gives 0.
    const qint32 v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace quillon
