/*
 * Builds per-day answer counts for one survey without sorting all its answers. It first lists the
 * survey's question ids. Then, for each question, it walks that question's stored import times a
 * day at a time through dialect statements, adding each day's count into a map keyed by date.
 * Answers without a time are summed separately. The map's key order gives the days ascending, and
 * the undated total, when positive, is put first with a null day.
 */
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
        // The id query ends with this block, before any per-question statement runs on the same
        // connection.
        QSqlQuery q = db.query(db.dialect().text(Sql::SurveyQuestionIds), {{QStringLiteral("Survey"), survey}});
        while (q.next())
            questions << q.value(0).toLongLong();
    }
    qint64 undated = 0;
    QMap<QDate, qint64> byDay;
    const SqlDialect& dialect = db.dialect();
    for (const qlonglong question : std::as_const(questions)) {
        const QPair<QString, QVariant> q(QStringLiteral("Question"), question);
        undated += db.scalar(dialect.text(Sql::UndatedAnswersOfQuestion), {q}).toLongLong();
        // From the question's first stored time, a day at a time: the answers of the day counted
        // along the index, then a step to the first time after it.
        QVariant next = db.scalar(dialect.text(Sql::FirstAnswerTimeOfQuestion), {q});
        // A null or invalid value means no later time exists and ends the question's walk. A
        // stored time that does not parse to a date also ends it.
        while (next.isValid() && !next.isNull()) {
            const QDate day = DateTimeFromStorage(next).date();
            if (!day.isValid())
                break;
            // The day is the half-open range from its midnight to the next one. A time at 23:59 on
            // a day counts there, and 00:00 of the next day counts on the next.
            const QDateTime from(day, QTime(0, 0));
            const QDateTime to(day.addDays(1), QTime(0, 0));
            byDay[day] += db.scalar(dialect.text(Sql::AnswersOfQuestionInDay),
                                    {q, {QStringLiteral("From"), from}, {QStringLiteral("To"), to}})
                              .toLongLong();
            // The search resumes from the next midnight, moving the walk past the day just
            // counted. Days without answers are skipped in one step rather than visited.
            next = db.scalar(dialect.text(Sql::NextAnswerTimeOfQuestion), {q, {QStringLiteral("From"), to}});
        }
    }
    QList<DayCount> out;
    // A zero undated total adds no row, so a survey whose answers all have times starts with its
    // first dated day.
    if (undated > 0)
        out << DayCount{QVariant(), undated};
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        out << DayCount{it.key(), it.value()};
    return out;
}

} // namespace quillon
