/*
 * Tests how typing a number in a question's or choice's Sequence box, moving a row with the up and
 * down buttons, and deleting or renumbering rows change the stored sequence numbers of the rows of
 * one survey. Each test builds a new survey through the fixture's helpers, stands on one row,
 * drives the editor through PressNavigator or the button handlers, and then reads every row's
 * number back with sequencesOf in the order of the ids it was given. Besides the numbers, the
 * tests check the editor state afterwards: which row is current, whether it is still being edited,
 * the messages shown and that no transaction is left open.
 */
#include "Sequencing.h"
#include "AuthoringFixture.h"
#include "Errors.h"
#include "RecordRules.h"

namespace quillon::test {
namespace {

// The survey field ties the two helpers together: makeQuestions sets it, and typeQuestionSequence
// stands on that survey, so makeQuestions has to run first.
class Sequencing : public AuthoringTest
{
protected:
    // A survey with questions numbered as given, each with a distinct summary.
    QList<qlonglong> makeQuestions(const QList<int>& sequences)
    {
        // Each call creates a new survey, so each case of a loop starts from untouched numbering
        // and earlier surveys stay out of the rows checked.
        survey = addSurvey(QStringLiteral("S"));
        QList<qlonglong> ids;
        for (int i = 0; i < sequences.size(); ++i)
            ids << addQuestion(survey, sequences[i], QStringLiteral("Q%1").arg(i + 1));
        return ids;
    }
    // Edits the question with the typed Sequence text and presses Post.
    ActionResult typeQuestionSequence(qlonglong id, const QString& typed, const QString& summary = QStringLiteral("S"))
    {
        standOn(survey, id);
        // The row must be put into edit mode before the Post press, because the Post button acts
        // on the edited record.
        data->TQuestions.edit();
        EditorTexts t;
        t.DBEdit2 = summary;
        t.DBMemo2 = QStringLiteral("Question?");
        // The raw text of the Sequence box, unparsed, so tests can feed blanks, letters and signs.
        t.edtQSeq = typed;
        return PressNavigator(*data, Navigator::Questions, nbPost, t);
    }
    qlonglong survey = 0;
};

TEST_F(Sequencing, TypedNumbersShiftTheRowsInBetween)
{
    struct Case
    {
        const char* name;
        int row; // index of the edited row, numbered row + 1
        const char* typed;
        QList<int> expected; // numbers of rows 1..5 afterwards
    };
    // Numbers are clamped to 1..largest, and the rows in between move by one toward the old place.
    // For example, in "up to 2" row 3 holds 4 and is given 2, so rows 2 and 3 become 3 and 4. In
    // "beyond the end", 9 becomes 5 and rows 3 to 5 drop to 2 to 4.
    const Case cases[] = {
        {"up to 2", 3, "2", {1, 3, 4, 2, 5}},
        {"beyond the end", 1, "9", {1, 5, 2, 3, 4}},
        {"zero goes to the top", 2, "0", {2, 3, 1, 4, 5}},
        {"negative goes to the top", 4, "-3", {2, 3, 4, 5, 1}},
        {"exactly the largest", 0, "5", {5, 1, 2, 3, 4}},
        // between the stored number and the largest: the rows passed close up behind it
        {"down to 4", 1, "4", {1, 4, 2, 3, 5}},
        {"down to 3 with blanks", 0, " 3 ", {3, 1, 2, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<qlonglong> ids = makeQuestions({1, 2, 3, 4, 5});
        const ActionResult r = typeQuestionSequence(ids[c.row], QString::fromLatin1(c.typed));
        EXPECT_TRUE(r.allowed);
        EXPECT_TRUE(r.refreshEditor);
        EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), c.expected);
        // Renumbering must not move the cursor: the row that was just posted stays current.
        EXPECT_EQ(data->TQuestions.value(QStringLiteral("RecId")).toLongLong(), ids[c.row]);
    }
}

TEST_F(Sequencing, ChoicesFollowTheSameRules)
{
    struct Case
    {
        int row;
        const char* typed;
        QList<int> expected;
    };
    // With four choices: the row holding 4 given 1 goes to the top, 7 on the first row is clamped
    // to 4, and 2 on the first row only swaps it with the second.
    const Case cases[] = {{3, "1", {2, 3, 4, 1}}, {0, "7", {4, 1, 2, 3}}, {0, "2", {2, 1, 3, 4}}};
    for (const Case& c : cases) {
        survey = addSurvey(QStringLiteral("S"));
        const qlonglong q = addQuestion(survey, 1, QStringLiteral("Q"));
        QList<qlonglong> ids;
        for (int i = 1; i <= 4; ++i)
            ids << addChoice(q, i, QStringLiteral("c%1").arg(i));
        standOn(survey, q);
        // Makes the chosen choice current inside the question's choices before editing it.
        ASSERT_TRUE(data->TChoices.locate(QStringLiteral("RecId"), ids[c.row]));
        data->TChoices.edit();
        EditorTexts t;
        t.DBEdit4 = QStringLiteral("c");
        t.edtCSeq = QString::fromLatin1(c.typed);
        EXPECT_TRUE(PressNavigator(*data, Navigator::Choices, nbPost, t).allowed);
        EXPECT_EQ(sequencesOf(QStringLiteral("Choices"), ids), c.expected);
    }
}

TEST_F(Sequencing, RefusedPostShiftsNothingAndTheRetryShiftsOnce)
{
    const QList<qlonglong> ids = makeQuestions({1, 2, 3, 4, 5});
    standOn(survey, ids[3]);
    data->TQuestions.edit();
    EditorTexts t;
    t.DBEdit2 = QString(); // refused: no summary
    t.DBMemo2 = QStringLiteral("Question?");
    t.edtQSeq = QStringLiteral("2");
    // Refusing twice shows that a refused Post neither shifts rows nor stores a pending shift for
    // a later retry.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(PressNavigator(*data, Navigator::Questions, nbPost, t).allowed);
        EXPECT_EQ(lastMessage(), QStringLiteral("Summary is required!"));
        EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), (QList<int>{1, 2, 3, 4, 5}));
        EXPECT_TRUE(data->TQuestions.isEditing());
    }
    t.DBEdit2 = QStringLiteral("Fixed");
    // The summary is set both in the box text and in the record field before the retry.
    data->TQuestions.setValue(QStringLiteral("Summary"), QStringLiteral("Fixed"));
    EXPECT_TRUE(PressNavigator(*data, Navigator::Questions, nbPost, t).allowed);
    // A single move from 4 to 2, just as if the refused attempts had never happened.
    EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), (QList<int>{1, 3, 4, 2, 5}));
}

TEST_F(Sequencing, PostRefusedByTheEngineRollsTheShiftBack)
{
    const QList<qlonglong> ids = makeQuestions({1, 2, 3, 4, 5});
    standOn(survey, ids[3]);
    data->TQuestions.edit();
    // The database refuses this value when the row is stored, so the shift that comes before it
    // has to be undone along with it.
    data->TQuestions.setValue(QStringLiteral("Summary"), QString(60, QLatin1Char('x'))); // longer than the column
    EditorTexts t;
    t.DBEdit2 = QString(60, QLatin1Char('x'));
    t.DBMemo2 = QStringLiteral("Question?");
    t.edtQSeq = QStringLiteral("2");
    EXPECT_THROW(PressNavigator(*data, Navigator::Questions, nbPost, t), QuillonError);
    EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(data->TQuestions.isEditing());
    // The shift and the store ran in one transaction, which is rolled back when the throw comes
    // rather than left open.
    EXPECT_FALSE(data->Conn.inTransaction());
}

TEST_F(Sequencing, LettersInASequenceBoxAreReportedAndNothingIsLost)
{
    const QList<qlonglong> ids = makeQuestions({1, 2, 3});
    // A value fails if any part of it is not a number, even when it starts with digits or holds
    // two numbers.
    for (const char* typed : {"abc", "2x", "1 2"}) {
        SCOPED_TRACE(typed);
        messages.clear();
        const ActionResult r = typeQuestionSequence(ids[1], QString::fromLatin1(typed), QStringLiteral("Changed"));
        EXPECT_FALSE(r.allowed);
        EXPECT_EQ(r.focus, QStringLiteral("edtQSeq"));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, QStringLiteral("Sequence must be a whole number!"));
        EXPECT_TRUE(data->TQuestions.isEditing());
        data->TQuestions.cancel();
        EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), (QList<int>{1, 2, 3}));
        // The other texts of the refused edit, such as the summary "Changed", are not stored
        // either.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions WHERE Summary = 'Q2'")), 1);
    }
    // The message follows the application language in force at the time of the press.
    appState().AppLanguage = QStringLiteral("PT-BR");
    typeQuestionSequence(ids[1], QStringLiteral("dois"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Sequência deve ser um número inteiro!"));
    data->TQuestions.cancel();
}

TEST_F(Sequencing, AClearedSequenceBoxMovesTheRowToTheTopLikeZero)
{
    const QList<qlonglong> ids = makeQuestions({1, 2, 3});
    // An empty box and a box of only blanks both count as 0, so they are accepted without a
    // message.
    for (const char* typed : {"", "   "}) {
        SCOPED_TRACE(typed);
        messages.clear();
        const ActionResult r = typeQuestionSequence(ids[2], QString::fromLatin1(typed), QStringLiteral("Moved"));
        EXPECT_TRUE(r.allowed);
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_FALSE(data->TQuestions.isEditing());
        EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), (QList<int>{2, 3, 1}));
        // back to the end for the next case
        typeQuestionSequence(ids[2], QStringLiteral("3"), QStringLiteral("Back"));
        // Each case has to start again from 1, 2, 3, or the next one would check against a shifted
        // order.
        ASSERT_EQ(sequencesOf(QStringLiteral("Questions"), ids), (QList<int>{1, 2, 3}));
    }
}

TEST_F(Sequencing, NewRowKeepsItsNumberWhateverTheBoxShows)
{
    const QList<qlonglong> ids = makeQuestions({1, 2});
    standOn(survey);
    data->TQuestions.insert();
    // A new row gets one more than the largest number in the survey.
    EXPECT_EQ(data->TQuestions.value(QStringLiteral("Sequence")).toInt(), 3);
    EditorTexts t;
    t.DBEdit2 = QStringLiteral("New");
    t.DBMemo2 = QStringLiteral("Question?");
    t.edtQSeq = QStringLiteral("1");
    data->TQuestions.setValue(QStringLiteral("Summary"), t.DBEdit2);
    EXPECT_TRUE(PressNavigator(*data, Navigator::Questions, nbPost, t).allowed);
    EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), (QList<int>{1, 2}));
    // On insert the Sequence box is ignored and no other row is moved.
    EXPECT_EQ(data->TQuestions.value(QStringLiteral("Sequence")).toInt(), 3);
}

TEST_F(Sequencing, RenumberingAfterDeletes)
{
    QList<qlonglong> ids = makeQuestions({1, 2, 3, 4});
    standOn(survey, ids[1]);
    // The answer given to the delete confirmation.
    answers = {mrYes};
    EditorTexts t;
    PressNavigator(*data, Navigator::Questions, nbDelete, t);
    EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), {ids[0], ids[2], ids[3]}), (QList<int>{1, 2, 3}));
    // After the delete, the row that followed the deleted one becomes current.
    EXPECT_EQ(data->TQuestions.value(QStringLiteral("RecId")).toLongLong(), ids[2]);

    // rows sharing a number are numbered in view order, by RecId
    ids = makeQuestions({2, 2, 7});
    standOn(survey, ids[1]);
    // Ties are broken by RecId and the current row is kept, the way the view orders them.
    RenumberQuestions(*data);
    EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), (QList<int>{1, 2, 3}));
    EXPECT_EQ(data->TQuestions.value(QStringLiteral("RecId")).toLongLong(), ids[1]);

    // a shared number further down: storing one row re-sorts the view, and no row may be skipped
    ids = makeQuestions({1, 3, 2, 2}); // view order: ids 0, 2, 3, 1
    standOn(survey, ids[0]);
    RenumberQuestions(*data);
    // Storing one new number re-sorts the view in the middle of the walk, and the walk still
    // numbers each of the four rows once.
    EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), {ids[0], ids[2], ids[3], ids[1]}), (QList<int>{1, 2, 3, 4}));

    // the only question deleted: nothing left to number
    ids = makeQuestions({1});
    standOn(survey, ids[0]);
    answers = {mrYes};
    PressNavigator(*data, Navigator::Questions, nbDelete, t);
    // Renumbering an empty survey is allowed and does nothing.
    EXPECT_TRUE(data->TQuestions.isEmpty());
}

TEST_F(Sequencing, MovesExchangeNumbersWithTheNeighbour)
{
    struct Case
    {
        const char* name;
        QList<int> start;
        int row;
        bool up;
        QList<int> expected;
    };
    const Case cases[] = {
        {"down in the middle", {1, 2, 3}, 1, false, {1, 3, 2}},
        {"up in the middle", {1, 2, 3}, 1, true, {2, 1, 3}},
        {"up on the first does nothing", {1, 2, 3}, 0, true, {1, 2, 3}},
        {"down on the last does nothing", {1, 2, 3}, 2, false, {1, 2, 3}},
        {"the gap moves with the rows", {1, 2, 5}, 1, false, {1, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<qlonglong> ids = makeQuestions(c.start);
        standOn(survey, ids[c.row]);
        // The moved row stays current, and its number swaps with the neighbour's instead of being
        // renumbered, so a gap such as 5 travels with the row.
        const ActionResult r = c.up ? SpeedButton1Click(*data) : SpeedButton2Click(*data);
        EXPECT_TRUE(r.refreshEditor);
        EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), ids), c.expected);
        EXPECT_EQ(data->TQuestions.value(QStringLiteral("RecId")).toLongLong(), ids[c.row]);
    }
    // choices
    survey = addSurvey(QStringLiteral("C"));
    const qlonglong q = addQuestion(survey, 1, QStringLiteral("Q"));
    const QList<qlonglong> cs = {addChoice(q, 1, QStringLiteral("a")), addChoice(q, 2, QStringLiteral("b"))};
    standOn(survey, q);
    ASSERT_TRUE(data->TChoices.locate(QStringLiteral("RecId"), cs[1]));
    // Choice 2 is moved up to 1, then the same still-current choice is moved back down.
    SpeedButton3Click(*data);
    EXPECT_EQ(sequencesOf(QStringLiteral("Choices"), cs), (QList<int>{2, 1}));
    SpeedButton4Click(*data);
    EXPECT_EQ(sequencesOf(QStringLiteral("Choices"), cs), (QList<int>{1, 2}));
}

} // namespace
} // namespace quillon::test
