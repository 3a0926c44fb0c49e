#pragma once

#include "SyncDocuments.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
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

// What storing one list of records came to.
struct ImportOutcome
{
    qsizetype records = 0; // records in the list
    qsizetype stored = 0;
    qsizetype failed = 0; // refused by the database, each reported
    int respondents = 0;  // new respondent numbers given
    bool committed = false;
    // The session was stored by an earlier import; `earlierFailed` tells whether records of it
    // were refused then.
    bool alreadyImported = false;
    bool earlierFailed = false;
    QString error; // why nothing was stored (the transaction failed)

    bool complete() const { return committed && failed == 0; }
};

struct ImportOptions
{
    QString dataKind;  // "Responses" or "Complements"
    QString sessionId; // empty: not recorded as an imported session (the files of the data folder)
    QDateTime syncDate = QDateTime::currentDateTime();
    // Told each new percentage, from 0 to 100.
    std::function<void(int percent)> progress;
    // Told each record the database refused, with the engine's message; the import goes on.
    std::function<void(const QString& message)> recordFailed;
};

// Stores the records in one transaction. Respondent numbers are taken inside it, after the
// database's import lock, so two importers never give the same number; the responses fill `map`,
// the complements read it. Nothing is stored when the session was imported before.
ImportOutcome ImportRecords(Database& db, const RecordList& records, RespondentMap& map, const ImportOptions& options);

} // namespace quillon
