/*
 * Drives the editing window through EditingTest. Records are stored directly with storeSurvey,
 * storeQuestion, storeChoice and storeConditional, and standOn places the window on them. The
 * tests then press navigator buttons or click tool buttons and check both the datasets and the
 * stored rows, read back with scalar. They cover an insert hiding every tab but its own until post
 * or cancel, refusal of a question without a summary, renumbering after a delete, the choice limit
 * of a question, move buttons, a typed sequence, and duplicating a survey or copying a question.
 * Confirmations are answered from answers or a message presenter, and messages records what was
 * asked.
 */
#include "EditingFixture.h"

namespace quillon::test {

namespace {
// The visible tab list, in order, for a survey with one question. The first test and the
// duplication test both compare against it exactly.
const QStringList kAllTabsOfASurveyWithAChoiceQuestion = {
    QStringLiteral("TabSurveys"),      QStringLiteral("TabQuestions"), QStringLiteral("TabChoices"),
    QStringLiteral("TabConditionals"), QStringLiteral("TabComplete"),  QStringLiteral("TabBrowse"),
    QStringLiteral("TabOperators"),    QStringLiteral("TabSync"),      QStringLiteral("TabReport"),
    QStringLiteral("TabWorkSheet")};
} // namespace

TEST_F(EditingTest, InsertKeepsOnlyItsOwnTabUntilPostOrCancel)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    storeQuestion(survey, 1, QStringLiteral("Age"));
    standOn(survey);
    ASSERT_EQ(visibleTabs(), kAllTabsOfASurveyWithAChoiceQuestion);

    // Each case inserts on one tab, optionally types into it, and finishes with its own button.
    // rowsAfter is the view's record count afterwards: the cancelled question leaves the single
    // stored one, and each post adds one.
    struct Case
    {
        const char* name;
        QWidget* tab;
        DBNavigator* nav;
        QStringList whileEditing;
        DBNavigator::Button finish;
        std::function<void()> fill;
        Dataset* view;
        int rowsAfter;
    };
    // The cases run in order on shared data. The cancelled insert comes first, so the posted
    // question that follows is the second one, and it gets Sequence 2 as checked at the end.
    const Case cases[] = {
        {"question cancelled",
         window->TabQuestions,
         window->DBNavigatorQuestions,
         {QStringLiteral("TabQuestions")},
         DBNavigator::nbCancel,
         [] {},
         &data->TQuestions,
         1},
        {"question posted",
         window->TabQuestions,
         window->DBNavigatorQuestions,
         {QStringLiteral("TabQuestions")},
         DBNavigator::nbPost,
         [this] {
             QTest::keyClicks(window->DBEdit2, QStringLiteral("Income"));
             QTest::keyClicks(window->DBMemo2, QStringLiteral("What is your income?"));
         },
         &data->TQuestions,
         2},
        {"survey posted",
         window->TabSurveys,
         window->DBNavigatorSurveys,
         {QStringLiteral("TabSurveys"), QStringLiteral("TabComplete")},
         DBNavigator::nbPost,
         [this] { QTest::keyClicks(window->DBEdit1, QStringLiteral("Second")); },
         &data->TSurveys,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        press(c.nav, DBNavigator::nbInsert);
        // While inserting, the visible tabs must equal whileEditing exactly; a survey insert keeps
        // TabComplete beside its own tab.
        EXPECT_EQ(visibleTabs(), c.whileEditing);
        EXPECT_TRUE(c.nav->isButtonEnabled(DBNavigator::nbPost));
        EXPECT_FALSE(c.nav->isButtonEnabled(DBNavigator::nbInsert));
        // During the insert Post is on, while Insert and moving buttons such as First are off.
        EXPECT_FALSE(c.nav->isButtonEnabled(DBNavigator::nbFirst));
        // a new question keeps the number given to it; its Sequence box takes no typing
        EXPECT_FALSE(window->edtQSeq->isEnabled());
        // fill runs after the insert, so its keystrokes land in the new row's editors; the
        // cancelled case types nothing.
        c.fill();
        press(c.nav, c.finish);
        EXPECT_FALSE(c.view->isEditing());
        EXPECT_EQ(c.view->recordCount(), c.rowsAfter);
        // After finishing, the tabs hidden during the insert are visible again, checked through
        // TabOperators and TabSurveys.
        EXPECT_TRUE(visibleTabs().contains(QStringLiteral("TabOperators")));
        EXPECT_TRUE(visibleTabs().contains(QStringLiteral("TabSurveys")));
    }
    // No dialog may have been raised by either post; if one was, the joined texts are printed.
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
    // The posted question was numbered after the stored one, with no number typed, since the
    // Sequence box was disabled.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Sequence FROM Questions WHERE Summary = 'Income'")).toInt(), 2);
}

TEST_F(EditingTest, PostWithoutSummaryIsRefusedAndTheRowKeepsTheInput)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    standOn(survey);
    struct Case
    {
        const char* language;
        const char* message;
    };
    // The same refusal is checked in both languages. Each pass cancels its insert, so nothing is
    // stored, which the final COUNT(*) of zero confirms.
    const Case cases[] = {{"PT-BR", "Sumário é requerido!"}, {"EN-US", "Summary is required!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        useLanguage(c.language);
        showTab(window->TabQuestions);
        press(window->DBNavigatorQuestions, DBNavigator::nbInsert);
        // Focus starts in the memo, so the later check that focus is on DBEdit2 shows that the
        // refusal moved it to the summary editor.
        window->DBMemo2->setFocus();
        QTest::keyClicks(window->DBMemo2, QStringLiteral("Typed question"));
        // messages and beeps are reset just before the post, so only what the post produced is
        // counted.
        messages.clear();
        beeps = 0;
        press(window->DBNavigatorQuestions, DBNavigator::nbPost);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(messages[0].kind, int(mtError));
        EXPECT_GE(beeps, 1);
        EXPECT_EQ(window->focusWidget(), window->DBEdit2);
        // The refused post leaves the row inserting, with the typed text and the insert-time tab
        // set, so the user can add a summary and post again.
        EXPECT_TRUE(data->TQuestions.isInserting());
        EXPECT_EQ(window->DBMemo2->toPlainText(), QStringLiteral("Typed question"));
        EXPECT_EQ(visibleTabs(), QStringList{QStringLiteral("TabQuestions")});
        EXPECT_TRUE(window->DBNavigatorQuestions->isButtonEnabled(DBNavigator::nbPost));
        press(window->DBNavigatorQuestions, DBNavigator::nbCancel);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Questions")).toInt(), 0);
}

TEST_F(EditingTest, DeletingTheSecondOfFourQuestionsRenumbersAndStaysOnTheFormerThird)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    QList<qlonglong> ids;
    for (int i = 1; i <= 4; ++i)
        ids << storeQuestion(survey, i, QStringLiteral("Q%1").arg(i));
    standOn(survey, ids[1]);
    showTab(window->TabQuestions);

    // No first: nothing goes
    answers = {mrNo};
    press(window->DBNavigatorQuestions, DBNavigator::nbDelete);
    EXPECT_EQ(data->TQuestions.recordCount(), 4);
    ASSERT_EQ(messages.size(), 1);
    // The confirmation is in Portuguese because this test sets no language.
    EXPECT_EQ(messages[0].text, QStringLiteral("Excluir o registro?"));
    EXPECT_EQ(messages[0].kind, int(mtConfirmation));

    answers = {mrYes};
    press(window->DBNavigatorQuestions, DBNavigator::nbDelete);
    ASSERT_EQ(data->TQuestions.recordCount(), 3);
    QList<int> sequences;
    // Sequences are read from the table by RecId, so the check does not depend on the dataset's
    // order. The former first, third and fourth now hold 1, 2 and 3, with no gap.
    for (qlonglong id : {ids[0], ids[2], ids[3]})
        sequences << scalar(QStringLiteral("SELECT Sequence FROM Questions WHERE RecId = :r"),
                            {{QStringLiteral("r"), id}})
                         .toInt();
    EXPECT_EQ(sequences, (QList<int>{1, 2, 3}));
    // After the delete, the former third question is current: grid row 1, shown as sequence 2.
    EXPECT_EQ(currentId(data->TQuestions), ids[2]);
    EXPECT_EQ(window->DBGridQuestions->currentIndex().row(), 1);
    EXPECT_EQ(window->edtQSeq->text(), QStringLiteral("2"));
}

TEST_F(EditingTest, RatingsQuestionStopsTheChoiceInsertAtFive)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    const qlonglong q = storeQuestion(survey, 1, QStringLiteral("Ratings"), 4);
    standOn(survey, q);
    showTab(window->TabChoices);
    // The label gives the limit before any choice exists.
    EXPECT_EQ(window->LabelChoices->text(), QStringLiteral("(Limite: 5 opções)"));

    DBNavigator* nav = window->DBNavigatorChoices;
    // Five inserts are posted one at a time, each adding one record. After the fifth, Insert is
    // turned off.
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        press(nav, DBNavigator::nbInsert);
        QTest::keyClicks(window->DBEdit4, QStringLiteral("Item %1").arg(i));
        press(nav, DBNavigator::nbPost);
        EXPECT_EQ(data->TChoices.recordCount(), i);
    }
    EXPECT_FALSE(nav->isButtonEnabled(DBNavigator::nbInsert));
    // moving along the list, with the navigator or the grid's keys, does not bring the button back
    press(nav, DBNavigator::nbFirst);
    EXPECT_FALSE(nav->isButtonEnabled(DBNavigator::nbInsert));
    // A key in the grid moves the dataset too: Down takes it from index 0 to 1, and Insert stays
    // off.
    QTest::keyClick(window->DBGridChoices, Qt::Key_Down);
    EXPECT_EQ(data->TChoices.currentIndex(), 1);
    EXPECT_FALSE(nav->isButtonEnabled(DBNavigator::nbInsert));
    EXPECT_TRUE(nav->isButtonEnabled(DBNavigator::nbNext));
    // A real mouse click on the disabled Insert button does nothing: there is no sixth record and
    // no insert in progress.
    QTest::mouseClick(nav->button(DBNavigator::nbInsert), Qt::LeftButton);
    EXPECT_EQ(data->TChoices.recordCount(), 5);
    EXPECT_FALSE(data->TChoices.isEditing());

    // Deleting one record with Yes brings the count to four and turns Insert back on; the stored
    // sequences then end at 4.
    answers = {mrYes};
    press(nav, DBNavigator::nbDelete);
    EXPECT_EQ(data->TChoices.recordCount(), 4);
    EXPECT_TRUE(nav->isButtonEnabled(DBNavigator::nbInsert));
    EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(Sequence) FROM Choices")).toInt(), 4);
}

TEST_F(EditingTest, MoveButtonsSwapNeighbours)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    const qlonglong q1 = storeQuestion(survey, 1, QStringLiteral("First"));
    const qlonglong q2 = storeQuestion(survey, 2, QStringLiteral("Second"));
    const qlonglong q3 = storeQuestion(survey, 3, QStringLiteral("Third"));
    const qlonglong c1 = storeChoice(q2, 1, QStringLiteral("Yes"));
    const qlonglong c2 = storeChoice(q2, 2, QStringLiteral("No"));
    standOn(survey, q2);

    struct Case
    {
        const char* name;
        QWidget* tab;
        QToolButton* button;
        Dataset* view;
        const char* table;
        qlonglong moving;
        QList<qlonglong> orderAfter;
        int seqAfter;
    };
    // The cases share one state and run in order. q2 moves up to 1, back down to 2, then down to 3
    // at the end; c1 moves down to 2 and back up to 1. Each step swaps the record with one
    // neighbour.
    const Case cases[] = {
        {"question up",
         window->TabQuestions,
         window->SpeedButton1,
         &data->TQuestions,
         "Questions",
         q2,
         {q2, q1, q3},
         1},
        {"question down",
         window->TabQuestions,
         window->SpeedButton2,
         &data->TQuestions,
         "Questions",
         q2,
         {q1, q2, q3},
         2},
        {"question down again",
         window->TabQuestions,
         window->SpeedButton2,
         &data->TQuestions,
         "Questions",
         q2,
         {q1, q3, q2},
         3},
        {"choice down", window->TabChoices, window->SpeedButton4, &data->TChoices, "Choices", c1, {c2, c1}, 2},
        {"choice up", window->TabChoices, window->SpeedButton3, &data->TChoices, "Choices", c1, {c1, c2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showTab(c.tab);
        // The question cases rely on standOn having made q2 current. A choice case locates c1
        // first, so the button moves that record.
        if (c.view == &data->TChoices) {
            ASSERT_TRUE(data->TChoices.locate(QStringLiteral("RecId"), c.moving));
        }
        click(c.button);
        QList<qlonglong> order;
        // The order comes from the dataset rows, while the moved record's Sequence is read from
        // the table, so both the view and the stored data are checked.
        for (int r = 0; r < c.view->recordCount(); ++r)
            order << c.view->valueAt(r, QStringLiteral("RecId")).toLongLong();
        EXPECT_EQ(order, c.orderAfter);
        EXPECT_EQ(currentId(*c.view), c.moving);
        EXPECT_EQ(scalar(QStringLiteral("SELECT Sequence FROM %1 WHERE RecId = :r").arg(QLatin1String(c.table)),
                         {{QStringLiteral("r"), c.moving}})
                      .toInt(),
                  c.seqAfter);
    }
    // at the ends the buttons are off
    showTab(window->TabQuestions);
    EXPECT_FALSE(window->SpeedButton2->isEnabled());
    EXPECT_TRUE(window->SpeedButton1->isEnabled());
}

TEST_F(EditingTest, TypedSequenceReachesTheFieldBeforeThePost)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    QList<qlonglong> ids;
    for (int i = 1; i <= 4; ++i)
        ids << storeQuestion(survey, i, QStringLiteral("Q%1").arg(i));
    standOn(survey, ids[3]);
    showTab(window->TabQuestions);
    press(window->DBNavigatorQuestions, DBNavigator::nbEdit);
    ASSERT_TRUE(window->edtQSeq->isEnabled());
    // retype leaves focus in edtQSeq, as asserted, so the post must take the value still in that
    // editor; afterwards focus has left the box.
    retype(window->edtQSeq, QStringLiteral("2"));
    ASSERT_EQ(window->focusWidget(), window->edtQSeq);
    press(window->DBNavigatorQuestions, DBNavigator::nbPost);
    EXPECT_NE(window->focusWidget(), window->edtQSeq);
    EXPECT_FALSE(data->TQuestions.isEditing());
    QList<qlonglong> order;
    for (int r = 0; r < data->TQuestions.recordCount(); ++r)
        order << data->TQuestions.valueAt(r, QStringLiteral("RecId")).toLongLong();
    // Giving the fourth question sequence 2 moves it to second place and pushes the former second
    // and third down one: 1, 4, 2, 3.
    EXPECT_EQ(order, (QList<qlonglong>{ids[0], ids[3], ids[1], ids[2]}));
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
}

TEST_F(EditingTest, DuplicateButtonCopiesTheSurveyAndGivesTheTabsBack)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    const qlonglong q1 = storeQuestion(survey, 1, QStringLiteral("Gender"));
    const qlonglong q2 = storeQuestion(survey, 2, QStringLiteral("Age"));
    const qlonglong yes = storeChoice(q1, 1, QStringLiteral("F"));
    storeChoice(q1, 2, QStringLiteral("M"));
    storeConditional(survey, q1, yes, q2);
    standOn(survey);

    struct Case
    {
        int answer;
        int surveysAfter;
    };
    // No is answered first and leaves one survey. Yes then makes the copy, so the checks after the
    // loop see the copy as current.
    for (const Case& c : {Case{mrNo, 1}, Case{mrYes, 2}}) {
        SCOPED_TRACE(c.answer);
        bool tabsEnabledWhileAsked = true;
        // The presenter records each request, samples whether the tab control is enabled while the
        // question is open, and returns the case's answer.
        setMessagePresenter([&](const MessageRequest& r) {
            messages.append(r);
            tabsEnabledWhileAsked = window->PageControl1->isEnabled();
            return c.answer;
        });
        showTab(window->TabSurveys);
        click(window->DuplicateSurvey);
        // The tabs are off while the question is asked and on again afterwards, whatever the
        // answer.
        EXPECT_FALSE(tabsEnabledWhileAsked);
        EXPECT_TRUE(window->PageControl1->isEnabled());
        EXPECT_EQ(data->TSurveys.recordCount(), c.surveysAfter);
    }
    // The copy is current: its name is the original's with a prefix, its id differs, and it
    // carries both questions and the conditional.
    EXPECT_EQ(data->TSurveys.value(QStringLiteral("Name")).toString(), QStringLiteral("Copy of Market"));
    EXPECT_NE(currentId(data->TSurveys), survey);
    EXPECT_EQ(data->TQuestions.recordCount(), 2);
    EXPECT_EQ(data->TConditionals.recordCount(), 1);
    EXPECT_TRUE(window->DuplicateSurvey->isEnabled());
    EXPECT_EQ(visibleTabs(), kAllTabsOfASurveyWithAChoiceQuestion);
}

TEST_F(EditingTest, CopyButtonAddsTheQuestionAtTheEnd)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    const qlonglong q1 = storeQuestion(survey, 1, QStringLiteral("Gender"));
    storeQuestion(survey, 2, QStringLiteral("Age"));
    storeChoice(q1, 1, QStringLiteral("F"));
    storeChoice(q1, 2, QStringLiteral("M"));
    standOn(survey, q1);
    showTab(window->TabQuestions);
    // One Yes answers the confirmation asked before the copy is made.
    answers = {mrYes};
    click(window->btnCopyQuestion);
    ASSERT_EQ(data->TQuestions.recordCount(), 3);
    // The copy lands at row 2, the end, with the original's summary. The join counts the choices
    // of the question with Sequence 3, showing that both choices came along.
    EXPECT_EQ(data->TQuestions.valueAt(2, QStringLiteral("Summary")).toString(), QStringLiteral("Gender"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Choices c JOIN Questions q ON q.RecId = c.Question "
                                    "WHERE q.Sequence = 3"))
                  .toInt(),
              2);
    EXPECT_EQ(messages.last().text, QStringLiteral("Copiar esta questão no final da sequência?"));
}

} // namespace quillon::test
