/*
 * Exercises ComputeEditorState, which turns the data module's current rows and edit modes, plus an
 * EditorInputs bundle of unsaved control values, into an EditorState of tab visibility, enabled
 * and visible flags, paint, texts, focus and navigator buttons. Each test sets up rows with the
 * fixture helpers, moves or opens a view, then computes again, so every check reads a state built
 * from the data as it stands at that moment. LabelBoxEnabled, FillOperatorUsers,
 * PageControl1Changing and DBLookupComboBox2Click are checked against the same data.
 */
#include "EditorState.h"
#include "AuthoringFixture.h"

namespace quillon::test {
namespace {

class EditorStateTest : public AuthoringTest
{
protected:
    // Walks TabNames() in its own order and keeps the visible ones, so every expected tab list in
    // these tests is written in that order.
    QStringList visibleTabs(const EditorState& s)
    {
        QStringList out;
        for (const QString& t : TabNames())
            if (s.isTabVisible(t))
                out << t;
        return out;
    }
    // A null labeledEdit2Text means the test left it unset; filling it with DataFolder makes the
    // default call look as if the database box shows the folder already open.
    EditorState compute(EditorInputs in = {})
    {
        if (in.labeledEdit2Text.isNull())
            in.labeledEdit2Text = appState().DataFolder;
        return ComputeEditorState(*data, in);
    }
};

TEST_F(EditorStateTest, TabsFollowTheDataAndTheRowBeingEdited)
{
    // With no survey only Surveys and Operators show and DuplicateSurvey is disabled; a current
    // survey adds Questions, Complete and Sync, and a current question brings the count to ten.
    EXPECT_EQ(visibleTabs(compute()), (QStringList{QStringLiteral("TabSurveys"), QStringLiteral("TabOperators")}));
    EXPECT_FALSE(compute().isEnabled(QStringLiteral("DuplicateSurvey")));

    const qlonglong s = addSurvey(QStringLiteral("S"));
    standOn(s);
    EXPECT_EQ(visibleTabs(compute()),
              (QStringList{QStringLiteral("TabSurveys"), QStringLiteral("TabQuestions"), QStringLiteral("TabComplete"),
                           QStringLiteral("TabOperators"), QStringLiteral("TabSync")}));

    const qlonglong q = addQuestion(s, 1, QStringLiteral("Q"), 1);
    standOn(s, q);
    EXPECT_EQ(visibleTabs(compute()).size(), 10); // all but Responses: nothing collected yet
    EXPECT_FALSE(compute().isTabVisible(QStringLiteral("TabResponses")));
    // The Responses tab is expected once a response exists and its row carries a SyncDate; the
    // UPDATE stamps every response row directly, and standOn runs again after that change before
    // the recompute.
    addResponse(q, 0);
    data->Conn.exec(QStringLiteral("UPDATE Responses SET SyncDate = '2024-05-01 10:00:00.000'"));
    standOn(s, q);
    EXPECT_TRUE(compute().isTabVisible(QStringLiteral("TabResponses")));

    struct Case
    {
        Dataset* view;
        bool insert;
        QStringList tabs;
    };
    // A pending survey keeps Surveys and Complete visible in both insert and edit mode; every
    // other pending view hides all tabs but its own.
    const Case cases[] = {
        {&data->TQuestions, true, {QStringLiteral("TabQuestions")}},
        {&data->TSurveys, true, {QStringLiteral("TabSurveys"), QStringLiteral("TabComplete")}},
        {&data->TSurveys, false, {QStringLiteral("TabSurveys"), QStringLiteral("TabComplete")}},
        {&data->TChoices, true, {QStringLiteral("TabChoices")}},
        {&data->TConditionals, true, {QStringLiteral("TabConditionals")}},
        {&data->TOperators, true, {QStringLiteral("TabOperators")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view->name().toStdString());
        // The ternary is used only for its side effect of opening a row; cancel() at the end of
        // the loop body returns the view to browse mode, so each case starts with no pending row.
        c.insert ? c.view->insert() : c.view->edit();
        const EditorState st = compute();
        EXPECT_EQ(visibleTabs(st), c.tabs);
        const QString nav = c.view == &data->TSurveys     ? QStringLiteral("DBNavigatorSurveys")
                            : c.view == &data->TQuestions ? QStringLiteral("DBNavigatorQuestions")
                            : c.view == &data->TChoices   ? QStringLiteral("DBNavigatorChoices")
                            : c.view == &data->TOperators ? QStringLiteral("DBNavigatorOperators")
                                                          : QStringLiteral("DBNavigatorConditionals");
        // Walks every button from nbFirst to nbRefresh and expects only Post and Cancel enabled
        // while a row is pending; the streamed b names the button that failed.
        for (int b = nbFirst; b <= nbRefresh; ++b)
            EXPECT_EQ(st.navEnabled(nav, NavButton(b)), b == nbPost || b == nbCancel) << b;
        c.view->cancel();
    }

    // a sync session shows only its own tab and keeps Activate off
    appState().InternetAvailable = true;
    EditorInputs in;
    in.probeSucceeded = true;
    const EditorState sync = compute(in);
    EXPECT_EQ(visibleTabs(sync), QStringList{QStringLiteral("TabSync")});
    EXPECT_FALSE(sync.isEnabled(QStringLiteral("BtnActivate")));
    EXPECT_TRUE(sync.isEnabled(QStringLiteral("BtnDeactivate")));
    EXPECT_FALSE(sync.isEnabled(QStringLiteral("grpSync")));
    EXPECT_EQ(sync.paint.value(QStringLiteral("MemoSync")), Paint::Window);
    // Clearing InternetAvailable while keeping probeSucceeded set enables Activate again, while a
    // plain compute() leaves it disabled.
    appState().InternetAvailable = false;
    EXPECT_TRUE(compute(in).isEnabled(QStringLiteral("BtnActivate")));
    EXPECT_FALSE(compute().isEnabled(QStringLiteral("BtnActivate"))); // no reachable network
}

TEST_F(EditorStateTest, ChoicesTabLimitAndInsertButton)
{
    // formType is stored on the question, choices is how many rows go under it, and the rest are
    // the expected TabChoices visibility, LabelChoices text per language and Insert button state.
    struct Case
    {
        int formType;
        int choices;
        bool tab;
        const char* english;
        const char* portuguese;
        bool insert;
    };
    // Insert stays enabled only below the limit the label states: type 1 with 9 of 10 still allows
    // one more, type 2 with 10 of 10 does not, type 3 stops at 99, types 4 and 5 at 5, and types 6
    // and 10 have no Choices tab.
    const Case cases[] = {
        {1, 9, true, "(Limit: 10 choices)", "(Limite: 10 opções)", true},
        {2, 10, true, "(Limit: 10 choices)", "(Limite: 10 opções)", false},
        {3, 98, true, "(Limit: 99 choices)", "(Limite: 99 opções)", true},
        {3, 99, true, "(Limit: 99 choices)", "(Limite: 99 opções)", false},
        {4, 4, true, "(Limit: 5 choices)", "(Limite: 5 opções)", true},
        {4, 5, true, "(Limit: 5 choices)", "(Limite: 5 opções)", false},
        {5, 5, true, "(Limit: 5 choices)", "(Limite: 5 opções)", false},
        {6, 0, false, "", "", false},
        {10, 0, false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formType);
        const qlonglong s = addSurvey(QStringLiteral("S"));
        const qlonglong q = addQuestion(s, 1, QStringLiteral("Q"), c.formType);
        for (int i = 1; i <= c.choices; ++i)
            addChoice(q, i, QStringLiteral("c"));
        standOn(s, q);
        appState().AppLanguage = QStringLiteral("EN-US");
        EditorState st = compute();
        EXPECT_EQ(st.isTabVisible(QStringLiteral("TabChoices")), c.tab);
        if (c.tab) {
            EXPECT_EQ(st.text.value(QStringLiteral("LabelChoices")), QString::fromUtf8(c.english));
            EXPECT_EQ(st.navEnabled(QStringLiteral("DBNavigatorChoices"), nbInsert), c.insert);
            appState().AppLanguage = QStringLiteral("PT-BR");
            EXPECT_EQ(compute().text.value(QStringLiteral("LabelChoices")), QString::fromUtf8(c.portuguese));
        }
    }
    // the form type chosen in the box, not yet stored, decides
    EditorInputs in;
    in.formType = 7;
    EXPECT_FALSE(compute(in).isTabVisible(QStringLiteral("TabChoices")));
}

TEST_F(EditorStateTest, QuestionEditorsSequenceBoxMovesAndLabelBox)
{
    const qlonglong s = addSurvey(QStringLiteral("S"));
    const qlonglong q1 = addQuestion(s, 1, QStringLiteral("Q1"));
    addQuestion(s, 2, QStringLiteral("Q2"));
    const qlonglong q3 = addQuestion(s, 3, QStringLiteral("Q3"));
    standOn(s, q1);
    EditorState st = compute();
    // q1 is the first of three questions, so SpeedButton1 and the navigator's Prior are off while
    // SpeedButton2 and Next are on; after locate moves TQuestions to q3 the two speed buttons
    // swap.
    EXPECT_FALSE(st.isEnabled(QStringLiteral("SpeedButton1")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("SpeedButton2")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("btnCopyQuestion")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("DBGridQuestions")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("DBEdit2")));
    EXPECT_FALSE(st.navEnabled(QStringLiteral("DBNavigatorQuestions"), nbPrior));
    EXPECT_TRUE(st.navEnabled(QStringLiteral("DBNavigatorQuestions"), nbNext));
    ASSERT_TRUE(data->TQuestions.locate(QStringLiteral("RecId"), q3));
    st = compute();
    EXPECT_TRUE(st.isEnabled(QStringLiteral("SpeedButton1")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("SpeedButton2")));

    // Inserting a question locks the grid, SpeedButton1 and btnCopyQuestion, keeps edtQSeq
    // disabled and opens DBEdit2; with TabQuestions given as the active tab, focus also goes to
    // DBEdit2.
    data->TQuestions.insert();
    EditorInputs in;
    in.activeTab = QStringLiteral("TabQuestions");
    st = compute(in);
    EXPECT_FALSE(st.isEnabled(QStringLiteral("edtQSeq")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("DBEdit2")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("DBGridQuestions")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("SpeedButton1")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("btnCopyQuestion")));
    EXPECT_EQ(st.focus, QStringLiteral("DBEdit2"));
    data->TQuestions.cancel();

    // In edit mode edtQSeq opens, and DBEdit9 and Label19 follow completeTicked from the inputs.
    data->TQuestions.edit();
    in.completeTicked = true;
    st = compute(in);
    EXPECT_TRUE(st.isEnabled(QStringLiteral("edtQSeq")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("DBEdit9")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("Label19")));
    EXPECT_EQ(st.paint.value(QStringLiteral("DBEdit9")), Paint::Window);
    // unticking Complete while editing greys the Label box at once
    in.completeTicked = false;
    st = compute(in);
    EXPECT_FALSE(st.isEnabled(QStringLiteral("DBEdit9")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("Label19")));
    EXPECT_EQ(st.paint.value(QStringLiteral("DBEdit9")), Paint::Parent);
    // LabelBoxEnabled takes the tick as an argument: during the edit it returns that tick, and
    // once the edit is cancelled it returns false even for a ticked box.
    EXPECT_FALSE(LabelBoxEnabled(*data, false));
    EXPECT_TRUE(LabelBoxEnabled(*data, true));
    data->TQuestions.cancel();
    EXPECT_FALSE(LabelBoxEnabled(*data, true));
}

TEST_F(EditorStateTest, OperatorsConditionalsAndOtherTabs)
{
    insertRow(QStringLiteral("INSERT INTO Operators ([User], [Password], [Target]) VALUES ('zoe', 'pw', 0)"), {});
    insertRow(QStringLiteral("INSERT INTO Operators ([User], [Password], [Target]) VALUES ('Ana', NULL, 0)"), {});
    const qlonglong s = addSurvey(QStringLiteral("  Market  "));
    const qlonglong q = addQuestion(s, 4, QStringLiteral(" Age "), 1);
    standOn(s, q);
    ASSERT_TRUE(data->TOperators.locate(QStringLiteral("User"), QStringLiteral("zoe")));

    EditorInputs in;
    in.activeTab = QStringLiteral("TabOperators");
    // While browsing, cmbUser and Edit1 are disabled, Edit1 shows zoe's password and focus goes to
    // PanelOperators; edit mode opens DBEdit8 and Edit1 but keeps cmbUser fixed, and only insert
    // enables cmbUser and focuses it.
    EditorState st = compute(in);
    EXPECT_FALSE(st.isEnabled(QStringLiteral("cmbUser")));
    EXPECT_EQ(st.text.value(QStringLiteral("Edit1")), QStringLiteral("pw"));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("Edit1")));
    EXPECT_EQ(st.focus, QStringLiteral("PanelOperators"));
    data->TOperators.edit();
    st = compute(in);
    EXPECT_FALSE(st.isEnabled(QStringLiteral("cmbUser")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("DBEdit8")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("Edit1")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("DBText1")));
    data->TOperators.cancel();
    data->TOperators.insert();
    st = compute(in);
    EXPECT_TRUE(st.isEnabled(QStringLiteral("cmbUser")));
    EXPECT_EQ(st.focus, QStringLiteral("cmbUser"));
    data->TOperators.cancel();

    // The stored names Ana and zoe are merged with the given bob and zoe, and the expected result
    // holds each name once, in the order Ana, bob, zoe.
    EXPECT_EQ(FillOperatorUsers(*data, {QStringLiteral("bob"), QStringLiteral("zoe")}),
              (QStringList{QStringLiteral("Ana"), QStringLiteral("bob"), QStringLiteral("zoe")}));

    // the Choice box lists TOptions while browsing, TChoices while a rule is edited
    EXPECT_EQ(compute().choiceLookupList, QStringLiteral("TOptions"));
    data->TConditionals.insert();
    EXPECT_EQ(compute().choiceLookupList, QStringLiteral("TChoices"));
    data->TConditionals.cancel();

    // database box, report and worksheet
    in = EditorInputs();
    in.labeledEdit2Text = QStringLiteral("/elsewhere");
    in.bitBtn1Enabled = false;
    in.richEdit1Empty = false;
    st = compute(in);
    EXPECT_EQ(st.text.value(QStringLiteral("BoxDatabase")), QStringLiteral(" SQLite Database "));
    EXPECT_TRUE(st.visible.value(QStringLiteral("Button1")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("LabeledEdit2")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("SpeedButton5")));
    EXPECT_TRUE(st.isEnabled(QStringLiteral("BtnPrint")));
    EXPECT_EQ(st.paint.value(QStringLiteral("RichEdit1")), Paint::Window);
    EXPECT_FALSE(st.isEnabled(QStringLiteral("BtnSave")));
    EXPECT_FALSE(st.visible.value(QStringLiteral("DBGridWorkSheet")));
    // Back on default inputs the folder matches again, so Button1 hides, LabeledEdit2 locks,
    // BtnExport is disabled and RichEdit1 returns to Parent paint.
    st = compute();
    EXPECT_FALSE(st.visible.value(QStringLiteral("Button1")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("LabeledEdit2")));
    EXPECT_FALSE(st.isEnabled(QStringLiteral("BtnExport")));
    EXPECT_EQ(st.paint.value(QStringLiteral("RichEdit1")), Paint::Parent);

    // group-box captions before a tab change
    const QMap<QString, QString> captions = PageControl1Changing(*data, QStringLiteral(" Select One (Radio Button) "));
    // Captions trim both the stored names and the form-type text passed in, then pad with one
    // space; the Choices caption adds the question's sequence in brackets and its summary, giving
    // " Market (4) Age - Select One (Radio Button) " here.
    EXPECT_EQ(captions.value(QStringLiteral("BoxQuestions")), QStringLiteral(" Market "));
    EXPECT_EQ(captions.value(QStringLiteral("BoxChoices")),
              QStringLiteral(" Market (4) Age - Select One (Radio Button) "));
    EXPECT_EQ(captions.value(QStringLiteral("BoxWorkSheet")), QStringLiteral(" Market "));
    EXPECT_EQ(captions.size(), 9);

    // the Question box of the Conditionals tab moves the questions
    const qlonglong other = addQuestion(s, 5, QStringLiteral("Other"), 1);
    standOn(s, q);
    DBLookupComboBox2Click(*data, other);
    EXPECT_EQ(data->TQuestions.value(QStringLiteral("RecId")).toLongLong(), other);
}

} // namespace
} // namespace quillon::test
