/*
 * Tests deleting a survey's answer collections day by day and reading them back through the data
 * module. Each test opens an EN-US database from the DataTest fixture, adds surveys, questions and
 * answers, and then calls the deletion or navigation code. One test runs a shared check. One test
 * forces a failure partway through a multi-day delete and checks what is left. One test checks
 * that moving between surveys only asks whether answers exist, and that this question is answered
 * through indexes.
 */
#include "../data/DataFixture.h"
#include "ResultsChecks.h"

#include <QRegularExpression>

using namespace quillon;
using namespace quillon::test;

namespace {

class CollectionsTest : public DataTest
{
};

TEST_F(CollectionsTest, ADayGoesFromItsFirstToItsLastMillisecondWithItsOrphanedComplements)
{
    // The whole case lives in CheckCollectionDeletion; this test only supplies an EN-US database
    // for it.
    CheckCollectionDeletion(open(QStringLiteral("EN-US")));
}

// A day whose statements fail is rolled back whole and named; the days before it stay deleted and
// the days after it are not touched.
TEST_F(CollectionsTest, AFailingDayIsRolledBackAndNamed)
{
    TData& d = open(QStringLiteral("EN-US"));
    Database& db = d.Conn;
    // Only the first question of the survey is used by the answers below.
    const SurveyFixture s = AddSurvey(db, QStringLiteral("S"), {7}, {0});
    const qlonglong q = s.questions.at(0);
    const QDate d1(2026, 3, 1), d2(2026, 3, 2), d3(2026, 3, 3);
    // One answer on the first day, two on the second (respondents 20 and 21) and one on the third,
    // so each day is a separate collection.
    AddAnswer(db, 10, q, 0, QStringLiteral("a"), QDateTime(d1, QTime(9, 0)));
    AddAnswer(db, 20, q, 0, QStringLiteral("b"), QDateTime(d2, QTime(9, 0)));
    AddAnswer(db, 21, q, 0, QStringLiteral("c"), QDateTime(d2, QTime(10, 0)));
    AddAnswer(db, 30, q, 0, QStringLiteral("d"), QDateTime(d3, QTime(9, 0)));
    // Each respondent gets one complement, so four rows exist before the delete.
    for (qlonglong r : {10, 20, 21, 30})
        db.exec(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (:r, :q, 'x')"),
                {{"r", r}, {"q", q}});
    // the answers of day 2 go first, then removing respondent 20's complement fails
    db.exec(QStringLiteral("CREATE TRIGGER KeepComplement BEFORE DELETE ON Complements WHEN OLD.Respondent = 20 "
                           "BEGIN SELECT RAISE(ABORT, 'complement 20 is locked'); END"));
    try {
        // The days are passed in order, so the first day is deleted before the trigger aborts
        // inside the second day.
        DeleteCollections(db, s.survey, {d1, d2, d3});
        FAIL() << "the failing day must raise";
    } catch (const QuillonError& e) {
        // The error must name the failing day in its short form and carry the database's own
        // message.
        EXPECT_TRUE(e.message().contains(ShortDate(d2))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("complement 20 is locked"))) << e.message().toStdString();
    }
    // A failing day must not leave a transaction open on the connection.
    EXPECT_FALSE(db.inTransaction());
    QList<Collection> left = ReadCollections(db, s.survey);
    // Only the first day is gone; the rolled-back second day and the untouched third day remain.
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].day, d2);
    EXPECT_EQ(left[0].records, 2) << "both answers of the failing day are back";
    EXPECT_EQ(left[1].day, d3);
    // Four complements minus respondent 10's, which went with the first day, leaves three.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Complements")).toInt(), 3);
}

// Following the surveys reads no collections; the list is read where it is shown.
TEST_F(CollectionsTest, MovingThroughSurveysOnlyAsksWhetherAnswersExist)
{
    TData& d = open(QStringLiteral("EN-US"));
    // Only q1 gets an answer, so only survey A has collections; survey B has a question but no
    // answers.
    const QVariant s1 = newSurvey(QStringLiteral("A"));
    const QVariant q1 = newQuestion(QStringLiteral("q"));
    const QVariant s2 = newSurvey(QStringLiteral("B"));
    newQuestion(QStringLiteral("q"));
    AddAnswer(d.Conn, 1, q1.toLongLong(), 0, QStringLiteral("x"), QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    d.TSurveys.locate(QStringLiteral("RecId"), s1);
    // Locating a survey must not open the collections query.
    EXPECT_FALSE(d.QResponses.active());
    EXPECT_TRUE(d.SurveyHasCollections());
    d.TSurveys.locate(QStringLiteral("RecId"), s2);
    EXPECT_FALSE(d.SurveyHasCollections());
    d.OpenCollections();
    EXPECT_TRUE(d.QResponses.active());
    // Opening collections for the survey without answers gives an active but empty list.
    EXPECT_TRUE(d.QResponses.isEmpty());
    d.TSurveys.locate(QStringLiteral("RecId"), s1);
    // Moving to another survey closes the list again, so it is never read for a survey that is not
    // shown.
    EXPECT_FALSE(d.QResponses.active());
    d.OpenCollections();
    ASSERT_EQ(d.QResponses.recordCount(), 1);
    EXPECT_EQ(d.QResponses.valueAt(0, QStringLiteral("Records")).toInt(), 1);
    // the existence test goes through the indexes, not a scan of the answers
    QSqlQuery plan = d.Conn.query(QStringLiteral("EXPLAIN QUERY PLAN ") + d.sql(Sql::SurveyHasResponses),
                                  {{QStringLiteral("Survey"), s1}});
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    // No step may scan the responses table, whether it appears under its alias or under its own
    // name.
    EXPECT_FALSE(steps.filter(QRegularExpression(QStringLiteral("^SCAN (R|Responses)\\b"))).size() > 0)
        << steps.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(steps.join(QLatin1Char('|')).contains(QStringLiteral("INDEX"))) << steps.join('|').toStdString();
}

} // namespace
