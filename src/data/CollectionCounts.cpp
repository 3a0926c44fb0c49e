#include "CollectionCounts.h"

#include "Database.h"

#include <QDate>
#include <QMap>
#include <QSqlQuery>

namespace quillon {

QList<DayCount> CountCollections(const Database& db, qlonglong survey)
{
    QList<qlonglong> questions;
    {
        QSqlQuery q = db.query(db.dialect().text(Sql::SurveyQuestionIds), {{QStringLiteral("Survey"), survey}});
        while (q.next())
            questions << q.value(0).toLongLong();
    }
    qint64 undated = 0;
    QMap<QDate, qint64> byDay;
    const QString countTimes = db.dialect().text(Sql::AnswerTimesOfQuestion);
    for (const qlonglong question : std::as_const(questions)) {
        QSqlQuery q = db.query(countTimes, {{QStringLiteral("Question"), question}});
        while (q.next()) {
            const QVariant stored = q.value(0);
            const QDate day = stored.isNull() ? QDate() : DateTimeFromStorage(stored).date();
            if (day.isValid())
                byDay[day] += q.value(1).toLongLong();
            else
                undated += q.value(1).toLongLong();
        }
    }
    QList<DayCount> out;
    if (undated > 0)
        out << DayCount{QVariant(), undated};
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        out << DayCount{it.key(), it.value()};
    return out;
}

} // namespace quillon
