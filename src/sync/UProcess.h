#pragma once

#include "SyncDocuments.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace quillon {

class Database;

// Device respondent numbers and the numbers an import gave them, in the order given. A look-up
// finds the first pair of a device number.
class RespondentMap
{
public:
    void clear();
    void add(qint32 device, qint32 given);
    // 0 when the device number has no pair.
    qint32 find(qint32 device) const { return m_first.value(device, 0); }
    bool contains(qint32 device) const { return m_first.contains(device); }
    const QList<QPair<qint32, qint32>>& pairs() const { return m_pairs; }

private:
    QList<QPair<qint32, qint32>> m_pairs;
    QHash<qint32, qint32> m_first;
};

// What a session is: who sent it and what it holds. A second web account, or a service that was
// reset, numbers its sessions from 1 again, so the Id alone names nothing; the same session comes
// back only with the same bytes from the same service and account.
struct SessionKey
{
    QString endpoint;  // the service's address, or "file" for the import files of the data folder
    QString webUser;   // empty for the import files
    QString sessionId; // for the import files, the file's name
    QString digest;    // SessionDigest of the session's attributes and records of one kind
};

// SHA-256 (hex) of the attributes, in the order given, and of the records.
QString SessionDigest(const QStringList& attributes, const RecordList& records);

// A session Id we accept: a plain token of letters, digits, "-", "_" and "." (at most 100
// characters), since it is stored, compared and echoed into the delete request's file name.
bool IsPlainSessionId(const QString& id);

// The key columns of a service and user, within their stored widths (a longer text keeps its start
// and a digest of the whole, so that two different texts never meet).
QString KeyText(const QString& text, int width);

// What storing one list of records came to.
struct ImportOutcome
{
    qsizetype records = 0; // records in the list
    qsizetype stored = 0;
    qsizetype failed = 0;   // refused by the database, each reported
    qsizetype unpaired = 0; // complements whose respondent no stored responses name
    int respondents = 0;    // new respondent numbers given
    bool committed = false;
    // The session was stored by an earlier import; what was refused then, if anything.
    bool alreadyImported = false;
    qsizetype earlierFailed = 0;
    qsizetype earlierRecords = 0;
    QString earlierRefused;
    QString error; // why nothing was stored
    // One line per refused record: the device respondent, the question and the cause.
    QStringList refused;

    bool complete() const { return committed && failed == 0; }
};

struct ImportOptions
{
    QString dataKind; // "Responses" or "Complements"
    SessionKey key;
    QString source; // how messages name the session; its Id when empty
    QDateTime syncDate = QDateTime::currentDateTime();
    // Told each new percentage, from 0 to 100.
    std::function<void(int percent)> progress;
    // Told each record the database refused, with the engine's message; the import goes on.
    std::function<void(const SyncRecord& record, const QString& message)> recordFailed;
};

// Stores the records in one transaction, with the session's entry in ImportedSessions and, for
// responses, the links from the device's respondents to the numbers given, which complements of
// this or any later exchange look up. Respondent numbers are taken inside the transaction, after
// the database's import lock, so two importers never give the same number, and a session found
// there already (stored by another program a moment ago, or by an earlier exchange) is not stored
// again. Complements of which any has no linked respondent store nothing: they wait for their
// responses.
ImportOutcome ImportRecords(Database& db, const RecordList& records, const ImportOptions& options);

// One line naming a refused record, in the current language.
QString RefusedRecordText(const QString& sessionId, const QString& kind, const SyncRecord& record,
                          const QString& cause);

} // namespace quillon
