/*
 * Reads a survey's answer counts per calendar day and deletes chosen days of answers, one
 * transaction per day, turning any database failure into a message that names the day.
 */
#include "Collections.h"

#include "AppState.h"
#include "CollectionCounts.h"
#include "Database.h"
#include "Errors.h"
#include "LanguageFormats.h"
#include "Period.h"

#include <QSqlQuery>
#include <algorithm>

namespace quillon {

QList<Collection> ReadCollections(const Database& db, qlonglong survey)
{
    QList<Collection> list;
    for (const DayCount& c : CountCollections(db, survey))
        list << Collection{c.day.toDate(), c.records};
    return list;
}

QString CollectionDeleteFailedText(const QString& day, const QString& reason)
{
    return isPortuguese() ? QStringLiteral("A coleta de %1 não pôde ser apagada: %2").arg(day, reason)
                          : QStringLiteral("The collection of %1 could not be deleted: %2").arg(day, reason);
}

void DeleteCollections(Database& db, qlonglong survey, const QList<QDate>& days,
                       const std::function<void(const QDate&)>& beforeDay)
{
    // Both statements are fetched once from the dialect and reused for every day.
    const QString deleteDay = db.dialect().text(Sql::DeleteCollection);
    const QString deleteOrphans = db.dialect().text(Sql::DeleteOrphanComplements);
    for (const QDate& day : days) {
        if (beforeDay)
            beforeDay(day);
        const Period p = Period::wholeDays(day, day);
        try {
            db.beginTransaction();
            db.exec(deleteDay, {{QStringLiteral("Survey"), survey},
                                {QStringLiteral("Min_Date"), p.from},
                                {QStringLiteral("Max_Date"), p.to}});
            // Runs inside the same transaction as the day's delete, so a failure rolls back both.
            db.exec(deleteOrphans);
            db.commit();
        } catch (const QuillonError& e) {
            // The failure may come before a transaction is open, so rollback is tried only when
            // one is.
            if (db.inTransaction())
                db.rollback();
            // The loop stops here; days deleted earlier stay committed.
            throw QuillonError(CollectionDeleteFailedText(ShortDate(day), e.message()), e.helpContext());
        }
    }
}

} // namespace quillon
