/*
 * Shared check that can run on any opened TData. It seeds one survey, one question and three
 * responses with respondent numbers near the 32-bit limit, accented text, a NULL answer and three
 * timestamps. It then reads them back through RowReader over a BETWEEN period, checks empty versus
 * NULL text and a named parameter used twice, and finally expects a bad query to throw
 * QuillonError.
 */
#pragma once

#include "Errors.h"
#include "RowReader.h"
#include "UDataModule.h"

#include <gtest/gtest.h>

namespace quillon::test {

// The same reading on every engine: values, nulls, non-ASCII text, date-times and bound
// parameters come back as the Qt query gives them.
inline void CheckRowReader(TData& d)
{
    Database& db = d.Conn;
    db.exec(QStringLiteral("INSERT INTO Surveys (Name) VALUES ('S')"));
    const QVariant survey = db.lastInsertId();
    db.exec(QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, FormType) VALUES (:s, 1, 'Q', 1)"),
            {{"s", survey}});
    const QVariant question = db.lastInsertId();
    // t1 and t2 are the first and last millisecond of 4 May and t3 is the first moment of 5 May,
    // so a period from t1 to t2 must keep the milliseconds to include t2 and exclude t3.
    const QDateTime t1(QDate(2026, 5, 4), QTime(0, 0, 0, 0));
    const QDateTime t2(QDate(2026, 5, 4), QTime(23, 59, 59, 999));
    const QDateTime t3(QDate(2026, 5, 5), QTime(0, 0, 0, 0));
    int respondent = 0;
    // The middle answer is a null QString variant, so it is bound as SQL NULL rather than as empty
    // text.
    for (const auto& [when, answer] :
         {std::pair{t1, QVariant(QStringLiteral("São Paulo — ação"))},
          std::pair{t2, QVariant(QMetaType(QMetaType::QString))}, std::pair{t3, QVariant(QStringLiteral("late"))}})
        db.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) "
                               "VALUES (:r, :q, 0, :a, :d)"),
                {{"r", 2147483600 + (++respondent)}, {"q", question}, {"a", answer}, {"d", when}});

    RowReader r(db,
                QStringLiteral("SELECT Respondent, Answer, SyncDate FROM Responses WHERE Question = :q AND "
                               "SyncDate BETWEEN :from AND :to ORDER BY Respondent"),
                {{"q", question}, {"from", t1}, {"to", t2}});
    ASSERT_EQ(r.columnCount(), 3);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.toInt64(0), 2147483601);
    EXPECT_FALSE(r.isNull(1));
    EXPECT_EQ(r.toString(1), QStringLiteral("São Paulo — ação"));
    EXPECT_EQ(r.utf8(1), QStringLiteral("São Paulo — ação").toUtf8());
    EXPECT_EQ(r.toDateTime(2), t1);
    ASSERT_TRUE(r.next());
    EXPECT_TRUE(r.isNull(1));
    EXPECT_TRUE(r.toString(1).isNull());
    EXPECT_EQ(r.toDateTime(2), t2);
    EXPECT_FALSE(r.next()) << "the first moment of the next day lies outside the period";

    // an empty answer is not a missing one; a name bound once serves every place that uses it
    db.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer) VALUES (7, :q, 0, '')"),
            {{"q", question}});
    // :r appears twice in the statement but is bound once; the range 7..7 selects only the row
    // inserted just above.
    RowReader e(db,
                QStringLiteral("SELECT Answer, SyncDate FROM Responses WHERE Question = :q AND Respondent >= :r "
                               "AND Respondent <= :r"),
                {{"r", 7}, {"q", question}});
    ASSERT_TRUE(e.next());
    EXPECT_FALSE(e.textOrNull(0).isNull());
    EXPECT_TRUE(e.textOrNull(0).isEmpty());
    EXPECT_TRUE(e.isNull(1));
    EXPECT_FALSE(e.toDateTime(1).isValid());
    EXPECT_FALSE(e.next());

    // The error comes from constructing the reader, which runs the query on the spot.
    EXPECT_THROW(RowReader(db, QStringLiteral("SELECT Nothing FROM Nowhere")), QuillonError);
}

} // namespace quillon::test
