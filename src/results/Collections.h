#pragma once

#include <QDate>
#include <QList>
#include <functional>

namespace quillon {

class Database;

// What was imported for one survey on one calendar day.
struct Collection
{
    QDate day;
    qint64 records = 0; // answer rows, not respondents
};

// The survey's collections in date order, by the same statement as the Responses tab's list.
QList<Collection> ReadCollections(const Database& db, qlonglong survey);

// Deletes every answer of the survey stored on each day (00:00:00.000 up to 23:59:59.999), then the
// complements of respondents left without any answer, in any survey. Each day is one transaction:
// a failure rolls that day back, keeps the days already done, and raises QuillonError with a
// message that names the day. `beforeDay` runs before each day's statements (progress text).
void DeleteCollections(Database& db, qlonglong survey, const QList<QDate>& days,
                       const std::function<void(const QDate&)>& beforeDay = {});

// The message of a day that could not be deleted; `day` as the language writes short dates.
QString CollectionDeleteFailedText(const QString& day, const QString& reason);

} // namespace quillon
