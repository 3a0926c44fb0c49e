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
// sorting the answers: for each question of the survey its answers are counted by stored time
// along the (Question, SyncDate) index, a handful of groups since one import gives all its answers
// one time, and those counts are added up by day here.
QList<DayCount> CountCollections(const Database& db, qlonglong survey);

} // namespace quillon
