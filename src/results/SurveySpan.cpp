#include "SurveySpan.h"

#include "Database.h"
#include "RowReader.h"
#include "SnapshotReaders.h"

#include <algorithm>
#include <memory>

namespace quillon {

namespace {

// Rows looked at by the sample: a survey holding a sixteenth of the rows is expected in four of
// them, and one taken for large is only read by the pass over every row, so a wrong guess costs
// time, never a figure.
constexpr qint64 kSamples = 64;

} // namespace

SurveySpan FindSurveySpan(const Database& db, const SnapshotReaders* readers, qint64 survey)
{
    const auto reader = [&](const QString& sql, const SqlParams& params) {
        return readers && readers->count() > 0 ? std::make_unique<RowReader>(db, *readers, 0, sql, params)
                                               : std::make_unique<RowReader>(db, sql, params);
    };
    SurveySpan span;
    {
        const auto range = reader(db.dialect().text(Sql::AnswerRowRange), {});
        if (!range->next() || range->isNull(0))
            return span;
        span.tableFirst = range->toInt64(0);
        span.tableLast = range->toInt64(1);
    }
    const qint64 rows = span.tableLast - span.tableFirst + 1;
    const QString countSql = db.dialect().text(Sql::ReportSurveyAnswersUpTo);
    const qint64 cap = rows / 16;
    if (countSql.isEmpty() || cap < 1)
        return span;
    if (const QString sampleSql = db.dialect().text(Sql::AnswersOfSurveySampled); !sampleSql.isEmpty()) {
        const auto sample = reader(sampleSql, {{QStringLiteral("Survey"), survey},
                                               {QStringLiteral("Lo"), span.tableFirst},
                                               {QStringLiteral("Hi"), span.tableLast},
                                               {QStringLiteral("Step"), std::max<qint64>(1, rows / kSamples)}});
        // more than one in eight: the survey is no small share of the rows
        if (sample->next() && sample->toInt64(1) * 8 > sample->toInt64(0))
            return span;
    }
    const auto count = reader(countSql, {{QStringLiteral("Survey"), survey}, {QStringLiteral("Cap"), cap}});
    if (!count->next() || count->toInt64(0) >= cap)
        return span;
    span.small = true;
    span.answers = count->toInt64(0);
    if (!count->isNull(1)) {
        span.first = count->toInt64(1);
        span.last = count->toInt64(2);
    }
    return span;
}

QString SurveyAnswersStatement(const Database& db, Sql id, const QList<qint64>& ids, SqlParams& params)
{
    const QString listed = db.dialect().textForQuestions(id, ids.size());
    if (listed.isEmpty())
        return db.dialect().text(id);
    for (qsizetype i = 0; i < ids.size(); ++i)
        params << qMakePair(QStringLiteral("Q%1").arg(i), QVariant(ids[i]));
    return listed;
}

} // namespace quillon
