/*
 * Tests the survey and question duplication actions against a real database. The fixture stores a
 * survey with three questions, three choices, four rules (two of them pointing at rows that do not
 * exist) and one response. Each test queues its answer to the prompt in answers, calls
 * DuplicateSurveyClick or btnCopyQuestionClick, and checks the rows written, the prompt and beeps,
 * how long names are cut, the rollback when a step fails, and where the views stand afterwards.
 */
#include "Duplication.h"
#include "AuthoringFixture.h"

namespace quillon::test {
namespace {

class Duplication : public AuthoringTest
{
protected:
    void SetUp() override
    {
        AuthoringTest::SetUp();
        // Introduction and closing texts are given so the copy can be checked to carry them.
        source = addSurvey(QStringLiteral("Market"), QStringLiteral("Hello"), QStringLiteral("Bye"));
        q1 = addQuestion(source, 1, QStringLiteral("Q1"), 1);
        c1 = addChoice(q1, 1, QStringLiteral("A1"));
        c2 = addChoice(q1, 2, QStringLiteral("A2"));
        // Q2 sets every optional column (form type 2, its own text, complete, a label) so that
        // each one is shown to be copied.
        q2 = addQuestion(source, 2, QStringLiteral("Q2"), 2, QStringLiteral("Which?"), true, QStringLiteral("Why"));
        c3 = addChoice(q2, 1, QStringLiteral("B1"));
        q3 = addQuestion(source, 3, QStringLiteral("Q3"), 7);
        addConditional(source, q1, c1, q3);
        addConditional(source, q2, c3, q3);
        addConditional(source, q1, c2, 9999); // jump target gone
        addConditional(source, q1, 8888, q3); // choice gone
        // One answer, to show that responses are not copied.
        addResponse(q1, c1);
        standOn(source);
    }
    // Takes the newest survey to be the one with the largest RecId.
    qlonglong newSurveyId() { return count(QStringLiteral("SELECT MAX(RecId) FROM Surveys")); }
    qlonglong source, q1, q2, q3, c1, c2, c3;
};

TEST_F(Duplication, CopyPointsItsRulesAtTheCopiedQuestionsAndChoices)
{
    answers = {mrYes};
    const DuplicationResult r = DuplicateSurveyClick(*data);
    ASSERT_TRUE(r.done);
    // Duplicating a survey beeps once before asking; the question copy below does not beep.
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Duplicate the current survey questionary including its related "
                                               "choices and conditionals?"));
    const qlonglong copy = r.newId;
    EXPECT_EQ(copy, newSurveyId());
    QSqlQuery s = data->Conn.query(QStringLiteral("SELECT Name, Introduction, Closing FROM Surveys WHERE RecId = :r"),
                                   {{QStringLiteral("r"), copy}});
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.value(0).toString(), QStringLiteral("Copy of Market"));
    EXPECT_EQ(s.value(1).toString(), QStringLiteral("Hello"));
    EXPECT_EQ(s.value(2).toString(), QStringLiteral("Bye"));

    // questions with every column, choices under their copied question
    QSqlQuery q = data->Conn.query(
        QStringLiteral("SELECT Sequence, Summary, Question, FormType, Complete, Label, Required FROM Questions "
                       "WHERE Survey = :s ORDER BY Sequence"),
        {{QStringLiteral("s"), copy}});
    QStringList rows;
    // Each question as Sequence|Summary|Question|FormType|Complete|Label|Required; a null label
    // gives an empty field, as in '1|Q1|Question text|1|0||1'.
    while (q.next())
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                    .arg(q.value(0).toInt())
                    .arg(q.value(1).toString(), q.value(2).toString())
                    .arg(q.value(3).toInt())
                    .arg(q.value(4).toInt())
                    .arg(q.value(5).toString())
                    .arg(q.value(6).toInt());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("1|Q1|Question text|1|0||1"), QStringLiteral("2|Q2|Which?|2|1|Why|1"),
                                 QStringLiteral("3|Q3|Question text|7|0||1")}));
    // Three choices: A1 and A2 under the copy of Q1, and B1 under the copy of Q2.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Choices c JOIN Questions q ON c.Question = q.RecId "
                                   "WHERE q.Survey = :s"),
                    {{QStringLiteral("s"), copy}}),
              3);

    // the two complete rules, described by the texts they point at, and no source identifier in them
    QSqlQuery c = data->Conn.query(
        QStringLiteral("SELECT b.Summary, ch.Choice, j.Summary, b.Survey, ch.Question = b.RecId, j.Survey "
                       "FROM Conditionals k JOIN Questions b ON k.Question = b.RecId "
                       "JOIN Choices ch ON k.Choice = ch.RecId JOIN Questions j ON k.JumpTo = j.RecId "
                       "WHERE k.Survey = :s ORDER BY b.Summary"),
        {{QStringLiteral("s"), copy}});
    QStringList rules;
    while (c.next()) {
        rules << c.value(0).toString() + QLatin1Char('/') + c.value(1).toString() + QLatin1Char('/') +
                     c.value(2).toString();
        // Each joined rule must point into the copy: its question and its target belong to the new
        // survey, and its choice belongs to its own question.
        EXPECT_EQ(c.value(3).toLongLong(), copy);
        EXPECT_TRUE(c.value(4).toBool());
        EXPECT_EQ(c.value(5).toLongLong(), copy);
    }
    EXPECT_EQ(rules, (QStringList{QStringLiteral("Q1/A1/Q3"), QStringLiteral("Q2/B1/Q3")}));
    // Counted without joins, so the two rules with a missing choice or target were not copied at
    // all.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM Conditionals WHERE Survey = :s"), {{QStringLiteral("s"), copy}}), 2);
    // answers stay with the source
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 1);
    // the views stand on the copy and its first rows
    EXPECT_EQ(data->TSurveys.value(QStringLiteral("RecId")).toLongLong(), copy);
    EXPECT_EQ(data->TQuestions.value(QStringLiteral("Summary")).toString(), QStringLiteral("Q1"));
    EXPECT_EQ(data->TChoices.value(QStringLiteral("Choice")).toString(), QStringLiteral("A1"));
    EXPECT_EQ(data->TConditionals.recordCount(), 2);

    // duplicating the copy adds the prefix once more
    answers = {mrYes};
    ASSERT_TRUE(DuplicateSurveyClick(*data).done);
    // 'Copy of ' is put in front of the name exactly as it stands.
    EXPECT_EQ(data->TSurveys.value(QStringLiteral("Name")).toString(), QStringLiteral("Copy of Copy of Market"));
}

TEST_F(Duplication, LongNamesAreCutToTheColumnsFiftyCharacters)
{
    const struct
    {
        int length;
        int expected;
    } cases[] = {{42, 50}, {43, 50}, {50, 50}, {10, 18}};
    for (const auto& c : cases) {
        const QString name(c.length, QLatin1Char('n'));
        // Each case adds another survey, and standOn makes it the one that gets duplicated.
        const qlonglong s = addSurvey(name);
        standOn(s);
        answers = {mrYes};
        const DuplicationResult r = DuplicateSurveyClick(*data);
        ASSERT_TRUE(r.done) << r.error.toStdString();
        const QString stored =
            data->Conn
                .scalar(QStringLiteral("SELECT Name FROM Surveys WHERE RecId = :r"), {{QStringLiteral("r"), r.newId}})
                .toString();
        EXPECT_EQ(stored, (QStringLiteral("Copy of ") + name).left(50));
        EXPECT_EQ(stored.size(), c.expected);
    }
}

TEST_F(Duplication, FailureLeavesNoPartialCopy)
{
    // the insert into each table in turn is refused
    for (const char* table : {"Surveys", "Questions", "Choices", "Conditionals"}) {
        SCOPED_TRACE(table);
        // A trigger that aborts every insert into this table makes the copy fail at that step,
        // from the survey row through to the rules.
        data->Conn.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, "
                                       "'forced failure'); END")
                            .arg(QString::fromLatin1(table)));
        messages.clear();
        answers = {mrYes};
        const DuplicationResult r = DuplicateSurveyClick(*data);
        EXPECT_FALSE(r.done);
        EXPECT_TRUE(r.error.contains(QStringLiteral("forced failure")));
        EXPECT_TRUE(lastMessage().contains(QStringLiteral("forced failure")));
        EXPECT_EQ(messages.last().kind, int(mtError));
        // The counts match the fixture's (one survey, three questions, three choices, four rules),
        // so nothing written before the failing step is kept.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions")), 3);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Choices")), 3);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Conditionals")), 4);
        // The transaction is closed and the views are back on the source survey, with nothing left
        // in edit.
        EXPECT_FALSE(data->Conn.inTransaction());
        EXPECT_FALSE(data->TSurveys.isEditing());
        EXPECT_EQ(data->TSurveys.recordCount(), 1);
        EXPECT_EQ(data->TSurveys.value(QStringLiteral("RecId")).toLongLong(), source);
        EXPECT_EQ(data->TQuestions.recordCount(), 3);
        // Dropped so that the next table meets only its own trigger, which reuses the name.
        data->Conn.exec(QStringLiteral("DROP TRIGGER refuse"));
    }
    // declined: nothing happens
    answers = {mrNo};
    const DuplicationResult r = DuplicateSurveyClick(*data);
    // Declining reports the action as not confirmed and adds no row.
    EXPECT_FALSE(r.confirmed);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 1);
}

TEST_F(Duplication, CopyQuestionGoesToTheEndWithItsChoices)
{
    const qlonglong s = addSurvey(QStringLiteral("Seven"));
    QList<qlonglong> ids;
    // Seven questions, of which only the third is form type 3, complete and labelled, so its copy
    // can be told apart from the others.
    for (int i = 1; i <= 7; ++i)
        ids << addQuestion(s, i, QStringLiteral("Q%1").arg(i), i == 3 ? 3 : 1, QStringLiteral("Text %1").arg(i), i == 3,
                           i == 3 ? QVariant(QStringLiteral("Other")) : QVariant());
    addChoice(ids[2], 1, QStringLiteral("x"));
    addChoice(ids[2], 2, QStringLiteral("y"));
    // A rule on the third question that jumps to the sixth; the copy must not take it.
    addConditional(s, ids[2], 1, ids[5]);
    // Stands on the third question, the one to be copied.
    standOn(s, ids[2]);

    answers = {mrYes};
    const DuplicationResult r = btnCopyQuestionClick(*data);
    ASSERT_TRUE(r.done);
    EXPECT_EQ(beeps, 0);
    // The question copy asks with a warning box.
    EXPECT_EQ(messages[0].kind, int(mtWarning));
    EXPECT_EQ(messages[0].text, QStringLiteral("Copy this questions at the end of sequence?"));
    QSqlQuery q = data->Conn.query(
        QStringLiteral("SELECT Survey, Sequence, Summary, Question, FormType, Complete, Label, Required FROM Questions "
                       "WHERE RecId = :r"),
        {{QStringLiteral("r"), r.newId}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toLongLong(), s);
    // Sequence 8, after the seventh question, while the source keeps its 3.
    EXPECT_EQ(q.value(1).toInt(), 8);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("Q3"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("Text 3"));
    EXPECT_EQ(q.value(4).toInt(), 3);
    EXPECT_EQ(q.value(5).toInt(), 1);
    EXPECT_EQ(q.value(6).toString(), QStringLiteral("Other"));
    EXPECT_EQ(q.value(7).toInt(), 1);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM Choices WHERE Question = :q"), {{QStringLiteral("q"), r.newId}}), 2);
    // The choices go with the copied question, but the rules do not.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Conditionals WHERE Question = :q"),
                    {{QStringLiteral("q"), r.newId}}),
              0);
    EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), {ids[2]}), (QList<int>{3}));
    // The questions view is read again and shows all eight.
    EXPECT_EQ(data->TQuestions.recordCount(), 8);

    answers = {mrNo};
    // Declined: not confirmed, and the count stays at 8.
    EXPECT_FALSE(btnCopyQuestionClick(*data).confirmed);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions WHERE Survey = :s"), {{QStringLiteral("s"), s}}), 8);
}

} // namespace
} // namespace quillon::test
