/*
 * Decides whether a survey's answers hold a small share of the Responses table and, if so, which
 * stretch of stored rows holds them. FindSurveySpan reads the table's row range, then gives up on
 * "small" when a sample or a capped count shows a big survey; otherwise it records the count and
 * the first and last row. The count runs on one connection, or split by question between the
 * caller's connection and a snapshot reader on a second thread. SurveyAnswersStatement supplies
 * count statements with question ids bound by value where the dialect has that form.
 */
#include "SurveySpan.h"

#include "Database.h"
#include "RowReader.h"
#include "SnapshotReaders.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace quillon {

namespace {

// Rows looked at by the sample: a survey holding a sixteenth of the rows is expected in four of
// them, and one taken for large is only read by the pass over every row, so a wrong guess costs
// time, never a figure.
constexpr qint64 kSamples = 64;

} // namespace

namespace {

// The single row a count statement returns: column 0 the count, columns 1 and 2 the first and last
// row, with column 1 NULL when nothing matched.
struct Walked
{
    qint64 count = 0;
    bool any = false;
    qint64 first = 0, last = -1;
};

// No row at all leaves the defaults: zero count and no span.
Walked walked(RowReader& r)
{
    Walked w;
    if (!r.next())
        return w;
    w.count = r.toInt64(0);
    w.any = !r.isNull(1);
    if (w.any) {
        w.first = r.toInt64(1);
        w.last = r.toInt64(2);
    }
    return w;
}

// The count over the survey's questions in two halves at once, or nothing where the engine or the
// file offers no second connection.
std::optional<Walked> walkOnBothCores(const Database& db, qint64 survey, qint64 cap, const QList<qint64>& questions)
{
    const qsizetype half = questions.size() / 2;
    // At least two questions are needed to split; the check uses the second half's size, which is
    // the larger one when the count is odd.
    if (half < 1 || db.dialect().textForQuestions(Sql::ReportSurveyAnswersUpTo, questions.size() - half).isEmpty())
        return std::nullopt;
    SqlParams own{{QStringLiteral("Survey"), survey}, {QStringLiteral("Cap"), cap}};
    SqlParams other = own;
    const QString ownSql = SurveyAnswersStatement(db, Sql::ReportSurveyAnswersUpTo, questions.mid(0, half), own);
    const QString otherSql = SurveyAnswersStatement(db, Sql::ReportSurveyAnswersUpTo, questions.mid(half), other);
    SnapshotReaders reader(db, 1);
    // A reader that could not be opened means no second connection, so the caller falls back to
    // one count.
    if (reader.count() < 1)
        return std::nullopt;
    Walked theirs;
    std::exception_ptr otherError;
    // The second half runs on reader 0's snapshot; exceptions are caught so they can cross back to
    // this thread.
    std::thread worker([&] {
        try {
            RowReader r(db, reader, 0, otherSql, other);
            theirs = walked(r);
        } catch (...) {
            otherError = std::current_exception();
        }
    });
    Walked mine;
    std::exception_ptr ownError;
    try {
        RowReader r(db, ownSql, own);
        mine = walked(r);
    } catch (...) {
        ownError = std::current_exception();
    }
    // Joined before any rethrow: leaving with a joinable thread would call std::terminate, and the
    // lambda refers to locals of this frame. An error on this side is reported first.
    worker.join();
    if (ownError)
        std::rethrow_exception(ownError);
    if (otherError)
        std::rethrow_exception(otherError);
    Walked both;
    both.count = mine.count + theirs.count;
    both.any = mine.any || theirs.any;
    // Each half may have found nothing; only halves with rows add to the span.
    if (mine.any && theirs.any) {
        both.first = std::min(mine.first, theirs.first);
        both.last = std::max(mine.last, theirs.last);
    } else if (both.any) {
        both.first = mine.any ? mine.first : theirs.first;
        both.last = mine.any ? mine.last : theirs.last;
    }
    return both;
}

} // namespace

SurveySpan FindSurveySpan(const Database& db, const SnapshotReaders* readers, qint64 survey,
                          const QList<qint64>& questions)
{
    // Reader 0's snapshot where one is open, else the caller's connection.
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
    // The count stops at a sixteenth of the rows: 1000 rows give a cap of 62, and a table under 16
    // rows is never taken for small.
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
    std::optional<Walked> walk;
    // Given readers, the caller's connection is left alone and one count runs in the snapshot.
    if (!readers)
        walk = walkOnBothCores(db, survey, cap, questions);
    if (!walk) {
        const auto count = reader(countSql, {{QStringLiteral("Survey"), survey}, {QStringLiteral("Cap"), cap}});
        walk = walked(*count);
    }
    // Reaching the cap means the count was cut short, so the survey is not small.
    if (walk->count >= cap)
        return span;
    span.small = true;
    span.answers = walk->count;
    if (walk->any) {
        span.first = walk->first;
        span.last = walk->last;
    }
    return span;
}

QString SurveyAnswersStatement(const Database& db, Sql id, const QList<qint64>& ids, SqlParams& params)
{
    const QString listed = db.dialect().textForQuestions(id, ids.size());
    // No by-value form for this many questions: the plain statement, which finds the questions
    // itself.
    if (listed.isEmpty())
        return db.dialect().text(id);
    for (qsizetype i = 0; i < ids.size(); ++i)
        params << qMakePair(SqlDialect::questionParameter(i), QVariant(ids[i]));
    return listed;
}

} // namespace quillon
