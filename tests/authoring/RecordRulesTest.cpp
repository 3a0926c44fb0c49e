/*
 * Checks RecordRules: validators that refuse a post with a localized error and a control to focus,
 * the before-action checks of the conditional and operator navigators, the delete cascades run
 * through PressNavigator, the trimming of choices when a question's type changes on post, and the
 * window work AfterAction asks for. Tests read dialogs from the fixture's messages list and beeps
 * counter and feed replies through answers, set before the call that asks. Rows are made with the
 * fixture helpers and checked both by direct SQL counts and through the data module's views, so
 * each change is seen in the database and in what the window lists.
 */
#include "RecordRules.h"
#include "AuthoringFixture.h"

#include <functional>

namespace quillon::test {
namespace {

// Fills the four boxes the validators require, so each case below changes one of them and breaks
// one rule at a time.
EditorTexts goodTexts()
{
    EditorTexts t;
    t.DBEdit1 = QStringLiteral("Survey");
    t.DBEdit2 = QStringLiteral("Summary");
    t.DBMemo2 = QStringLiteral("Question?");
    t.DBEdit4 = QStringLiteral("Choice");
    return t;
}

// change breaks one field of a good set, check runs one validator against it, and focus plus the
// two texts describe the expected refusal in each language.
struct FieldCheckCase
{
    const char* name;
    std::function<void(EditorTexts&)> change;
    std::function<bool(const EditorTexts&, ActionResult&)> check;
    const char* focus;
    const char* portuguese;
    const char* english;
};

using RecordRules = AuthoringTest;

TEST_F(RecordRules, RequiredFieldChecksRefuseWithTheirMessageInBothLanguages)
{
    // Each validator is wrapped in a lambda so all cases hold the same std::function type.
    const auto survey = [](const EditorTexts& t, ActionResult& r) { return ValidateSurvey(t, r); };
    const auto question = [](const EditorTexts& t, ActionResult& r) { return ValidateQuestion(t, r); };
    const auto choice = [](const EditorTexts& t, ActionResult& r) { return ValidateChoice(t, r); };
    const FieldCheckCase cases[] = {
        {"blank name", [](EditorTexts& t) { t.DBEdit1 = QStringLiteral("   "); }, survey, "DBEdit1",
         "Nome é requerido!", "Name is required!"},
        {"blank summary", [](EditorTexts& t) { t.DBEdit2 = QStringLiteral(" "); }, question, "DBEdit2",
         "Sumário é requerido!", "Summary is required!"},
        {"summary wins over question",
         [](EditorTexts& t) {
             // Both boxes blank at once: the expected focus and message name only the summary, so
             // ValidateQuestion reports its first failing box and stops there.
             t.DBEdit2.clear();
             t.DBMemo2.clear();
         },
         question, "DBEdit2", "Sumário é requerido!", "Summary is required!"},
        {"blank question", [](EditorTexts& t) { t.DBMemo2 = QStringLiteral("\t"); }, question, "DBMemo2",
         "Pergunta é requerida!", "Question is required!"},
        {"complete without label",
         [](EditorTexts& t) {
             t.DBCheckBox2 = true;
             t.DBEdit9 = QStringLiteral("  ");
         },
         question, "DBEdit9", "Legenda do Complemento é requerida!", "Complete\u00B4s Label is required!"},
        {"blank choice", [](EditorTexts& t) { t.DBEdit4.clear(); }, choice, "DBEdit4", "Opção é requerida!",
         "Choice is required!"},
    };
    for (const char* lang : {"PT-BR", "EN-US"}) {
        appState().AppLanguage = QString::fromLatin1(lang);
        for (const FieldCheckCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + lang);
            // Messages and beeps are reset per case, so each refusal must produce exactly one
            // mtError dialog with only OK and exactly one beep.
            messages.clear();
            beeps = 0;
            EditorTexts t = goodTexts();
            c.change(t);
            ActionResult r;
            EXPECT_FALSE(c.check(t, r));
            EXPECT_FALSE(r.allowed);
            EXPECT_EQ(r.focus, QString::fromLatin1(c.focus));
            ASSERT_EQ(messages.size(), 1);
            // The expected text follows the AppLanguage set for this pass of the outer loop.
            EXPECT_EQ(messages[0].text, QString::fromUtf8(std::string(lang) == "PT-BR" ? c.portuguese : c.english));
            EXPECT_EQ(messages[0].kind, int(mtError));
            EXPECT_EQ(messages[0].requestedButtons, MsgDlgButtons(mbOK));
            EXPECT_EQ(beeps, 1);
        }
    }
    // Filled boxes pass silently; a ticked Complete with a label passes too.
    messages.clear();
    EditorTexts t = goodTexts();
    t.DBCheckBox2 = true;
    t.DBEdit9 = QStringLiteral("Label");
    ActionResult r;
    EXPECT_TRUE(ValidateSurvey(t, r));
    EXPECT_TRUE(ValidateQuestion(t, r));
    EXPECT_TRUE(ValidateChoice(t, r));
    EXPECT_TRUE(r.allowed);
    EXPECT_TRUE(messages.isEmpty());
}

class ConditionalRules : public AuthoringTest
{
protected:
    void SetUp() override
    {
        AuthoringTest::SetUp();
        // q1 and q4 are type 1 with choices, q2 is type 4 with one choice, q3 is type 7 with none,
        // and the stored rule jumps from q1 answered Yes to q3.
        survey = addSurvey(QStringLiteral("S"));
        q1 = addQuestion(survey, 1, QStringLiteral("Base"), 1);
        c1 = addChoice(q1, 1, QStringLiteral("Yes"));
        c2 = addChoice(q1, 2, QStringLiteral("No"));
        q2 = addQuestion(survey, 2, QStringLiteral("Ratings"), 4);
        c3 = addChoice(q2, 1, QStringLiteral("Price"));
        q3 = addQuestion(survey, 3, QStringLiteral("Target"), 7);
        q4 = addQuestion(survey, 4, QStringLiteral("Last"), 1);
        c4 = addChoice(q4, 1, QStringLiteral("Other"));
        existing = addConditional(survey, q1, c1, q3);
        standOn(survey);
    }
    // Sets key and display text for the question, choice and jump-target lookups; cases pass a 0
    // key and an empty text to leave a box unselected.
    EditorTexts texts(qlonglong q, qlonglong c, qlonglong j, const QString& qt, const QString& ct, const QString& jt)
    {
        EditorTexts t;
        t.DBLookupComboBox2Key = q;
        t.DBLookupComboBox2Text = qt;
        t.DBLookupComboBox3Key = c;
        t.DBLookupComboBox3Text = ct;
        t.DBLookupComboBox4Key = j;
        t.DBLookupComboBox4Text = jt;
        return t;
    }
    qlonglong survey, q1, q2, q3, q4, c1, c2, c3, c4, existing;
};

TEST_F(ConditionalRules, EachCheckRefusesWithItsMessageAndFocus)
{
    struct Case
    {
        const char* name;
        EditorTexts t;
        const char* focus;
        const char* portuguese;
        const char* english;
        bool cleared;
    };
    const QString base = QStringLiteral("Base"), yes = QStringLiteral("Yes"), target = QStringLiteral("Target");
    // c4 belongs to q4, so pairing it with q1 is refused and the choice box emptied; q4 has
    // sequence 4 and q3 sequence 3, so that jump goes backwards; q2 is type 4 and may not be a
    // rule's base; q1, c1, q3 repeats the stored rule.
    const Case cases[] = {
        {"no question", texts(0, 0, q3, QString(), QString(), target), "DBLookupComboBox2", "Pergunta é requerida!",
         "Question is required!", false},
        {"choice of another question is cleared", texts(q1, c4, q3, base, QStringLiteral("Other"), target),
         "DBLookupComboBox3", "Opção é requerida!", "Choice is required!", true},
        {"no jump target", texts(q1, c2, 0, base, QStringLiteral("No"), QString()), "DBLookupComboBox4",
         "Pergunta para Saltar é requerida!", "Question To Jump is required!", false},
        {"same question", texts(q1, c2, q1, base, QStringLiteral("No"), base), "DBLookupComboBox4",
         "Perguntas devem ser diferentes!", "Questions must be different!", false},
        {"jump backwards", texts(q4, c4, q3, QStringLiteral("Last"), QStringLiteral("Other"), target),
         "DBLookupComboBox4", "Sequência da Pergunta para Saltar deve ser maior que a Pergunta Base!",
         "Sequence of Question To Jump must be greater than Base Question!", false},
        {"ratings cannot carry a rule", texts(q2, c3, q3, QStringLiteral("Ratings"), QStringLiteral("Price"), target),
         "DBLookupComboBox2", "Pergunta deve ser do tipo com opções!", "Question must be a form type for choices!",
         false},
        {"exact copy of a stored rule", texts(q1, c1, q3, base, yes, target), "DBLookupComboBox2",
         "Comportamento condicional deve ser único!", "Conditional behavior must be unique!", false},
    };
    for (const char* lang : {"PT-BR", "EN-US"}) {
        appState().AppLanguage = QString::fromLatin1(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + lang);
            messages.clear();
            // Every case opens a new row, so the stored rule is never the row being posted and its
            // exact copy counts as a duplicate.
            data->TConditionals.insert();
            // The check receives a copy of the case texts because it may clear the choice box in
            // place, as the cleared case verifies.
            EditorTexts t = c.t;
            ActionResult r = DBNavigatorConditionalsBeforeAction(*data, nbPost, t);
            EXPECT_FALSE(r.allowed);
            EXPECT_EQ(r.focus, QString::fromLatin1(c.focus));
            EXPECT_EQ(r.choiceBoxCleared, c.cleared);
            if (c.cleared) {
                EXPECT_EQ(t.DBLookupComboBox3Key.toLongLong(), 0);
                EXPECT_TRUE(t.DBLookupComboBox3Text.isEmpty());
            }
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0].text, QString::fromUtf8(std::string(lang) == "PT-BR" ? c.portuguese : c.english));
            data->TConditionals.cancel();
        }
    }
}

TEST_F(ConditionalRules, NewRuleAndUnchangedEditPassAndTheConsistencyStepMovesTheQuestions)
{
    // A rule from q1 answered No to q3 differs from the stored one and passes silently; afterwards
    // TQuestions is on the base question q1.
    data->TConditionals.insert();
    EditorTexts t = texts(q1, c2, q3, QStringLiteral("Base"), QStringLiteral("No"), QStringLiteral("Target"));
    ActionResult r = DBNavigatorConditionalsBeforeAction(*data, nbPost, t);
    EXPECT_TRUE(r.allowed);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(data->TQuestions.value(QStringLiteral("RecId")).toLongLong(), q1);
    data->TConditionals.cancel();

    // The stored rule edited and posted as it is: its own row does not count as a duplicate.
    ASSERT_TRUE(data->TConditionals.locate(QStringLiteral("RecId"), existing));
    data->TConditionals.edit();
    t = texts(q1, c1, q3, QStringLiteral("Base"), QStringLiteral("Yes"), QStringLiteral("Target"));
    EXPECT_TRUE(DBNavigatorConditionalsBeforeAction(*data, nbPost, t).allowed);
    data->TConditionals.cancel();
}

TEST_F(RecordRules, OperatorChecks)
{
    // The operator is inserted by SQL, so refresh lets TOperators see it before the duplicate
    // check.
    insertRow(QStringLiteral("INSERT INTO Operators ([User], [Password], [Target]) VALUES ('ana', 'x', 0)"), {});
    data->TOperators.refresh();
    struct Case
    {
        const char* name;
        bool inserting;
        const char* user;
        const char* password;
        const char* confirmation;
        bool allowed;
        const char* focus;
        const char* english;
    };
    // Passwords must match exactly: a case difference or a trailing blank fails, two empty ones
    // pass. A blank user gets cmbUser focus only while inserting. ana is refused as a new operator
    // but accepted when its existing row is edited.
    const Case cases[] = {
        {"blank user while inserting", true, " ", "", "", false, "cmbUser", "User is required!"},
        {"blank user while editing", false, "", "", "", false, "", "User is required!"},
        {"passwords differ in case", true, "bob", "Secret", "secret", false, "DBEdit8", "Password not confirmed!"},
        {"trailing blank counts", true, "bob", "abc", "abc ", false, "DBEdit8", "Password not confirmed!"},
        {"existing user", true, "ana", "", "", false, "cmbUser", "Operator already exists!"},
        {"two empty passwords confirm", true, "bob", "", "", true, "", ""},
        {"existing operator edited", false, "ana", "y", "y", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        if (c.inserting)
            data->TOperators.insert();
        else
            data->TOperators.edit();
        EditorTexts t;
        t.cmbUser = QString::fromLatin1(c.user);
        t.DBEdit8 = QString::fromLatin1(c.password);
        t.Edit1 = QString::fromLatin1(c.confirmation);
        ActionResult r = DBNavigatorOperatorsBeforeAction(*data, nbPost, t);
        EXPECT_EQ(r.allowed, c.allowed);
        EXPECT_EQ(r.focus, QString::fromLatin1(c.focus));
        if (c.allowed)
            EXPECT_TRUE(messages.isEmpty());
        else
            EXPECT_EQ(lastMessage(), QString::fromLatin1(c.english));
        data->TOperators.cancel();
    }
    // The duplicate check once more, now in PT-BR, with the message following the language set
    // just before the call.
    appState().AppLanguage = QStringLiteral("PT-BR");
    data->TOperators.insert();
    EditorTexts t;
    t.cmbUser = QStringLiteral("ana");
    EXPECT_FALSE(DBNavigatorOperatorsBeforeAction(*data, nbPost, t).allowed);
    EXPECT_EQ(lastMessage(), QStringLiteral("Operador já existe!"));
    data->TOperators.cancel();
}

TEST_F(RecordRules, SurveyDeleteAsksTwiceAndTakesEverythingWithIt)
{
    // A second survey with its own question must survive, so the cascade is checked to stay inside
    // the deleted survey.
    const qlonglong keep = addSurvey(QStringLiteral("Keep"));
    const qlonglong keepQ = addQuestion(keep, 1, QStringLiteral("Kept"));
    const qlonglong s = addSurvey(QStringLiteral("Gone"));
    const qlonglong q1 = addQuestion(s, 1, QStringLiteral("A"));
    const qlonglong q2 = addQuestion(s, 2, QStringLiteral("B"));
    const qlonglong c = addChoice(q1, 1, QStringLiteral("C"));
    addConditional(s, q1, c, q2);
    addResponse(q1, c);
    // A complement on q2 joins the choice, rule and response rows that hang off the survey being
    // deleted.
    insertRow(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (1, :q, 'x')"),
              {{QStringLiteral("q"), q2}});
    standOn(s);

    struct Case
    {
        QList<int> answers;
        bool allowed;
        int dialogs;
    };
    // Cancel on the warning stops after one dialog; OK then No stops at the confirmation after
    // two. Both refuse and leave both surveys in place.
    const Case refusals[] = {{{mrCancel}, false, 1}, {{mrOk, mrNo}, false, 2}};
    for (const Case& c : refusals) {
        messages.clear();
        beeps = 0;
        // answers are listed in the order the dialogs ask for them.
        answers = c.answers;
        EditorTexts t;
        EXPECT_EQ(PressNavigator(*data, Navigator::Surveys, nbDelete, t).allowed, c.allowed);
        EXPECT_EQ(messages.size(), c.dialogs);
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 2);
    }
    messages.clear();
    beeps = 0;
    // OK on the warning and Yes on the confirmation carry out the delete.
    answers = {mrOk, mrYes};
    EditorTexts t;
    const ActionResult r = PressNavigator(*data, Navigator::Surveys, nbDelete, t);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].text, QStringLiteral("Deleting survey the entire related questionary, choices, conditionals "
                                               "and responses will also deleted!"));
    EXPECT_EQ(messages[0].kind, int(mtWarning));
    EXPECT_EQ(messages[1].text, QStringLiteral("Delete record?"));
    EXPECT_EQ(messages[1].kind, int(mtConfirmation));
    EXPECT_EQ(beeps, 1); // the confirmation after the warning gets no second beep
    // A completed survey delete asks the window to cancel the database box.
    EXPECT_TRUE(r.cancelDatabaseBox);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions WHERE RecId = :r"), {{QStringLiteral("r"), keepQ}}),
              1);
    // Choices, rules, responses and complements all belonged to the deleted survey's questions, so
    // each table ends empty.
    for (const char* table : {"Choices", "Conditionals", "Responses", "Complements"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table))), 0) << table;
    // the views came back after the compaction
    EXPECT_TRUE(data->TSurveys.active());
    EXPECT_EQ(data->TSurveys.recordCount(), 1);
}

TEST_F(RecordRules, QuestionDeleteRemovesRulesJumpingToItAndRenumbers)
{
    const qlonglong s = addSurvey(QStringLiteral("S"));
    QList<qlonglong> q;
    for (int i = 1; i <= 4; ++i)
        q << addQuestion(s, i, QStringLiteral("Q%1").arg(i));
    const qlonglong c1 = addChoice(q[0], 1, QStringLiteral("a"));
    const qlonglong c2 = addChoice(q[1], 1, QStringLiteral("b"));
    addConditional(s, q[0], c1, q[1]); // jumps to the deleted question
    addConditional(s, q[1], c2, q[3]); // based on it
    const qlonglong survives = addConditional(s, q[0], c1, q[2]);
    addResponse(q[1], c2);
    standOn(s, q[1]);

    // A question delete asks only one question, so a single Yes suffices.
    answers = {mrYes};
    EditorTexts t;
    const ActionResult r = PressNavigator(*data, Navigator::Questions, nbDelete, t);
    EXPECT_TRUE(r.refreshEditor);
    EXPECT_EQ(lastMessage(), QStringLiteral("Delete record?"));
    // The remaining questions renumber from 1: q[2] moves from 3 to 2 and q[3] from 4 to 3, and
    // the current question becomes q[2], the row after the deleted one.
    EXPECT_EQ(sequencesOf(QStringLiteral("Questions"), {q[0], q[2], q[3]}), (QList<int>{1, 2, 3}));
    EXPECT_EQ(data->TQuestions.value(QStringLiteral("RecId")).toLongLong(), q[2]);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Conditionals")), 1);
    // count() here returns the first value of the result, which is the RecId of the only rule
    // left, the one that neither starts from nor jumps to q[1].
    EXPECT_EQ(count(QStringLiteral("SELECT RecId FROM Conditionals")), survives);
    // c2 was a choice of the deleted question, so it goes with it, as does its response.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Choices WHERE RecId = :r"), {{QStringLiteral("r"), c2}}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 0);
    // The views are reloaded: TConditionals shows the surviving rule and TJumpTo has 3 rows,
    // matching the three questions left.
    EXPECT_EQ(data->TConditionals.recordCount(), 1);
    EXPECT_EQ(data->TJumpTo.recordCount(), 3);
}

TEST_F(RecordRules, ChoiceDeleteRemovesItsResponsesButNotRulesNamingIt)
{
    const qlonglong s = addSurvey(QStringLiteral("S"));
    const qlonglong q1 = addQuestion(s, 1, QStringLiteral("Q1"));
    const qlonglong q2 = addQuestion(s, 2, QStringLiteral("Q2"));
    const qlonglong a = addChoice(q1, 1, QStringLiteral("a"));
    const qlonglong b = addChoice(q1, 2, QStringLiteral("b"));
    const qlonglong c = addChoice(q1, 3, QStringLiteral("c"));
    addResponse(q1, a);
    addResponse(q1, b);
    addConditional(s, q1, b, q2);
    standOn(s, q1);
    ASSERT_TRUE(data->TChoices.locate(QStringLiteral("RecId"), b));

    answers = {mrYes};
    EditorTexts t;
    // Deleting b renumbers c from 3 to 2, removes only b's response, and leaves the rule whose
    // Choice is b in place.
    PressNavigator(*data, Navigator::Choices, nbDelete, t);
    EXPECT_EQ(sequencesOf(QStringLiteral("Choices"), {a, c}), (QList<int>{1, 2}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses WHERE Choice = :c"), {{QStringLiteral("c"), b}}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Conditionals WHERE Choice = :c"), {{QStringLiteral("c"), b}}),
              1);
}

TEST_F(RecordRules, DeleteAnsweredNoVetoesOnEveryNavigator)
{
    const qlonglong s = addSurvey(QStringLiteral("S"));
    const qlonglong q1 = addQuestion(s, 1, QStringLiteral("Q1"));
    const qlonglong q2 = addQuestion(s, 2, QStringLiteral("Q2"));
    const qlonglong c = addChoice(q1, 1, QStringLiteral("a"));
    addConditional(s, q1, c, q2);
    insertRow(QStringLiteral("INSERT INTO Operators ([User], [Target]) VALUES ('ana', 0)"), {});
    standOn(s, q1);
    // One No on the confirmation vetoes the delete on each navigator, with one beep each; the
    // counts after the loop show that no table lost a row.
    for (Navigator nav : {Navigator::Questions, Navigator::Choices, Navigator::Conditionals, Navigator::Operators}) {
        SCOPED_TRACE(NavigatorName(nav).toStdString());
        answers = {mrNo};
        beeps = 0;
        EditorTexts t;
        EXPECT_FALSE(PressNavigator(*data, nav, nbDelete, t).allowed);
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(lastMessage(), QStringLiteral("Delete record?"));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Choices")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Conditionals")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Operators")), 1);
}

TEST_F(RecordRules, QuestionPostTrimsChoicesBeyondTheFormTypesLimit)
{
    struct Case
    {
        int newType;
        int left;
    };
    // Each case starts from twelve choices on a type 3 question and posts it as newType; the
    // choices kept are those with sequences 1 to left: 10 for types 1 and 2, 5 for types 4 and 5,
    // none for 6 and 10, and all 12 when the type stays 3.
    const Case cases[] = {{3, 12}, {1, 10}, {2, 10}, {4, 5}, {5, 5}, {6, 0}, {10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newType);
        const qlonglong s = addSurvey(QStringLiteral("S%1").arg(c.newType));
        const qlonglong q = addQuestion(s, 1, QStringLiteral("List"), 3);
        for (int i = 1; i <= 12; ++i)
            addChoice(q, i, QStringLiteral("c%1").arg(i));
        standOn(s, q);
        data->TQuestions.edit();
        // The new type goes both into the row and into the DBLookupComboBox1 value of the texts.
        data->TQuestions.setValue(QStringLiteral("FormType"), c.newType);
        EditorTexts t = goodTexts();
        t.DBLookupComboBox1 = c.newType;
        const ActionResult r = PressNavigator(*data, Navigator::Questions, nbPost, t);
        EXPECT_TRUE(r.allowed);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Choices WHERE Question = :q"), {{QStringLiteral("q"), q}}),
                  c.left);
        EXPECT_EQ(
            count(QStringLiteral("SELECT MAX(Sequence) FROM Choices WHERE Question = :q"), {{QStringLiteral("q"), q}}),
            c.left);
        // TChoices is reloaded after the trim and shows the same count as the table.
        EXPECT_EQ(data->TChoices.recordCount(), c.left);
    }
}

TEST_F(RecordRules, AfterActionsAskForTheRightWindowWork)
{
    addSurvey(QStringLiteral("S"));
    standOn(1);
    struct Case
    {
        Navigator nav;
        NavButton button;
        bool refresh;
        bool boxCancel;
    };
    // On Surveys, Cancel asks for an editor refresh while Next and Refresh ask for the database
    // box to be cancelled; Complete Edit, Conditionals First and Operators Refresh each ask for a
    // refresh only.
    const Case cases[] = {
        {Navigator::Surveys, nbCancel, true, false},     {Navigator::Surveys, nbNext, false, true},
        {Navigator::Surveys, nbRefresh, false, true},    {Navigator::Complete, nbEdit, true, false},
        {Navigator::Conditionals, nbFirst, true, false}, {Navigator::Operators, nbRefresh, true, false},
    };
    for (const Case& c : cases) {
        const ActionResult r = AfterAction(*data, c.nav, c.button, EditorTexts());
        EXPECT_EQ(r.refreshEditor, c.refresh);
        EXPECT_EQ(r.cancelDatabaseBox, c.boxCancel);
    }
    // The Complete navigator posts a survey without looking at its name.
    data->TSurveys.edit();
    EditorTexts blank;
    EXPECT_TRUE(BeforeAction(*data, Navigator::Complete, nbPost, blank).allowed);
    // The same blank texts fail on the Surveys navigator, whose post checks the name.
    EXPECT_FALSE(BeforeAction(*data, Navigator::Surveys, nbPost, blank).allowed);
    data->TSurveys.cancel();
}

} // namespace
} // namespace quillon::test
