#pragma once

#include "FieldType.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace quillon {

class Dataset;

// The largest reply the reader accepts. A download of a million answers is about 100 MB, so the
// limit only stops a reply that would exhaust the memory.
constexpr qint64 kMaxReplyBytes = qint64(1) << 30;
// The limit in force; tests lower it to show what a too large reply does.
qint64 ReplyLimit();
void SetReplyLimit(qint64 bytes);

// The ASCII form of a text for the table documents: entities for everything outside the printable
// set, the apostrophe dropped.
QString EscapeXmlText(const QString& text);

// The element text of one column value by the column's kind.
QString FieldToXmlText(FieldType type, const QVariant& value);

enum AffectRecords
{
    arCurrent,
    arFiltered,
    arAll
};

// Writes the dataset as the table document `Filename` (extension replaced by .xml) in the folder
// `Alias`. A failure beeps and shows the error box; no file is left unless it is complete. The
// dataset's position is left where it was.
void DBtoXML(QObject* Sender, Dataset& DBTable, AffectRecords affect, const QString& Alias, const QString& Filename);

// The requests of the download direction. The credentials are escaped: a quote or "<" in a
// password must not break the document.
QString DownloadRequestXml(const QString& username, const QString& password);
QString DeleteRequestXml(const QString& username, const QString& password, const QString& dataKind,
                         const QString& sessionId);

// What the transport hands back when a request failed.
QString ClientErrorReply(const QString& message);

// One collected answer. The answer texts of a list live side by side in one string, so a reply of
// a million records costs a few dozen bytes per record.
struct SyncRecord
{
    qint32 respondent = 0;
    qint32 question = 0;
    qint32 choice = 0;
    qint32 answerLength = 0;
    qsizetype answerAt = 0;
};

class RecordList
{
public:
    void add(qint32 respondent, qint32 question, qint32 choice, QStringView answer);
    qsizetype size() const { return qsizetype(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    const SyncRecord& at(qsizetype i) const { return m_records[size_t(i)]; }
    QStringView answer(const SyncRecord& r) const { return QStringView(m_answers).mid(r.answerAt, r.answerLength); }
    void reserve(qsizetype records, qsizetype answerChars);

private:
    std::vector<SyncRecord> m_records;
    QString m_answers;
};

// A device session of a reply: its attributes and its records of both kinds.
struct SessionInfo
{
    QString Id;
    QString SerialNumber;
    QString Manufacturer;
    QString Device_Model;
    QString Android_Version;
    QString Android_Id;
    QString Account;
    QString Operator;
    QString Location;
    std::shared_ptr<RecordList> responses = std::make_shared<RecordList>();
    std::shared_ptr<RecordList> complements = std::make_shared<RecordList>();

    std::shared_ptr<RecordList> records(const QString& kind) const;
};

// The parts of a reply the program reads. `failure` is set when the reply is not a document we
// accept (not XML, too large, a document type declaration); the other parts are then empty.
struct ServiceReply
{
    QString failure;
    std::optional<QString> version;
    std::optional<QString> error;
    std::optional<QString> dataFile;
    std::optional<QString> totalBytes;
    std::optional<QString> syncStamp;
    QList<SessionInfo> sessions;
};

ServiceReply ReadServiceReply(const QByteArray& bytes);
ServiceReply ReadServiceReply(const QString& text);

// The records named `kind` anywhere in an import file. False with a message when it is not a
// document we accept.
bool ReadRecordFile(QIODevice& device, const QString& kind, RecordList& records, QString* error);

// A decimal integer, or 0 for anything else.
qint32 RecordNumber(QStringView text);

} // namespace quillon
