#pragma once

#include <QList>
#include <QVariant>

namespace quillon {

class Database;

// What was imported for one survey on one calendar day: the day (null for answers without an import
// time) and the count of answer rows.
struct DayCount
{
    QVariant day;
    qint64 records = 0;
};

// The rows of the survey's collections statement (answer rows grouped by the day of their import
// time), in day order with the null day first, as the engine's grouping gives them. Read without
// sorting the answers: for each question of the survey, from its first stored time a day at a time,
// the day's answers are counted along the (Question, SyncDate) index and the next day is found by
// one step down it; the counts are added up by day here.
QList<DayCount> CountCollections(const Database& db, qlonglong survey);

} // namespace quillon
