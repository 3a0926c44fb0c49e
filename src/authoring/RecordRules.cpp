/*
 * Holds the before-action and after-action hooks for the authoring window's navigators: surveys,
 * questions, choices, conditionals, operators and complete. A before hook asks for delete
 * confirmation, checks the typed fields before a Post, and may load SQLCmd. The matching after
 * hook runs that command once the view's action is done, then renumbers, trims choices or re-reads
 * dependent views. PressNavigator chains them: BeforeAction, then RunNavigatorButton on the view
 * that NavigatorDataset picks, then AfterAction; a veto ends the chain. Every check failure goes
 * through fail, which fills the result, beeps and shows the message in the current language.
 */
#include "RecordRules.h"

#include "AppState.h"
#include "MessageDialog.h"
#include "Sequencing.h"
#include "UDataModule.h"
#include "UiHooks.h"

namespace quillon {

namespace {

// Sets the veto and the control to focus, beeps and shows whichever of the two texts tr2 picks. It
// always returns false, so a check can end with `return fail(...)`.
bool fail(ActionResult& r, const QString& focus, const QString& pt, const QString& en)
{
    r.allowed = false;
    r.focus = focus;
    Beep();
    MessageDialog(tr2(pt, en), mtError, mbOK);
    return false;
}

// Any answer other than Yes clears r.allowed. The return is r.allowed, so a result that was
// already vetoed stays false even on Yes. Passing beep as false lets the surveys hook avoid
// beeping a second time after its own warning.
bool confirmDelete(ActionResult& r, bool beep = true)
{
    if (beep)
        Beep();
    if (MessageDialog(DeleteConfirmText(), mtConfirmation, mbYes | mbNo) != mrYes)
        r.allowed = false;
    return r.allowed;
}

// An invalid or null lookup key reads as 0. An unset box therefore compares as key 0 rather than
// failing the conversion.
qlonglong keyOf(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toLongLong() : 0;
}

// Skips a closed view and any view in insert or edit, so a row the user is typing is not re-read
// under them.
void rereadIfOpen(Dataset& ds)
{
    if (ds.active() && !ds.isEditing())
        ds.refresh();
}

// Puts the typed Sequence into the field and reports letters as a check failure, so that a typing
// slip never reaches the engine as a conversion error.
bool takeSequenceText(Dataset& ds, const std::optional<QString>& text, const QString& box, ActionResult& r)
{
    // Only a row in edit state takes the typed text. An inserted row, or a box with no text,
    // passes unchanged and keeps the Sequence its field already holds.
    if (ds.state() != Dataset::dsEdit || !text)
        return true;
    // For example, an empty box stores 0, " 12 " stores 12, and "1a" gives no value, so the check
    // fails with the focus on that box.
    const std::optional<int> v = ParseSequenceText(*text);
    if (!v)
        return fail(r, box, QStringLiteral("Sequência deve ser um número inteiro!"),
                    QStringLiteral("Sequence must be a whole number!"));
    ds.setValue(QStringLiteral("Sequence"), *v);
    return true;
}

} // namespace

// Gives the object name of each navigator. A value outside the enum yields an empty string.
QString NavigatorName(Navigator nav)
{
    switch (nav) {
    case Navigator::Surveys:
        return QStringLiteral("DBNavigatorSurveys");
    case Navigator::Questions:
        return QStringLiteral("DBNavigatorQuestions");
    case Navigator::Choices:
        return QStringLiteral("DBNavigatorChoices");
    case Navigator::Conditionals:
        return QStringLiteral("DBNavigatorConditionals");
    case Navigator::Operators:
        return QStringLiteral("DBNavigatorOperators");
    case Navigator::Complete:
        return QStringLiteral("DBNavigatorComplete");
    }
    return QString();
}

// Surveys and Complete both resolve to TSurveys, as does any unlisted value, so the Complete
// navigator's buttons act on the surveys view.
Dataset& NavigatorDataset(TData& data, Navigator nav)
{
    switch (nav) {
    case Navigator::Questions:
        return data.TQuestions;
    case Navigator::Choices:
        return data.TChoices;
    case Navigator::Conditionals:
        return data.TConditionals;
    case Navigator::Operators:
        return data.TOperators;
    case Navigator::Surveys:
    case Navigator::Complete:
        break;
    }
    return data.TSurveys;
}

QString DeleteConfirmText()
{
    return tr2(QStringLiteral("Excluir o registro?"), QStringLiteral("Delete record?"));
}

// A name made only of spaces counts as blank, because the text is trimmed first.
bool ValidateSurvey(const EditorTexts& texts, ActionResult& r)
{
    if (texts.DBEdit1.trimmed().isEmpty())
        return fail(r, QStringLiteral("DBEdit1"), QStringLiteral("Nome é requerido!"),
                    QStringLiteral("Name is required!"));
    return true;
}

bool ValidateQuestion(const EditorTexts& texts, ActionResult& r)
{
    if (texts.DBEdit2.trimmed().isEmpty())
        return fail(r, QStringLiteral("DBEdit2"), QStringLiteral("Sumário é requerido!"),
                    QStringLiteral("Summary is required!"));
    if (texts.DBMemo2.trimmed().isEmpty())
        return fail(r, QStringLiteral("DBMemo2"), QStringLiteral("Pergunta é requerida!"),
                    QStringLiteral("Question is required!"));
    // The complement's label is required only while DBCheckBox2 is ticked.
    if (texts.DBCheckBox2 && texts.DBEdit9.trimmed().isEmpty())
        return fail(r, QStringLiteral("DBEdit9"), QStringLiteral("Legenda do Complemento é requerida!"),
                    QStringLiteral("Complete\u00B4s Label is required!"));
    return true;
}

bool ValidateChoice(const EditorTexts& texts, ActionResult& r)
{
    if (texts.DBEdit4.trimmed().isEmpty())
        return fail(r, QStringLiteral("DBEdit4"), QStringLiteral("Opção é requerida!"),
                    QStringLiteral("Choice is required!"));
    return true;
}

// The checks run in a fixed order. First a stale choice is cleared. Then all three boxes must be
// filled, the base and jump questions must differ and be in sequence order, and the base must have
// form type 1 to 3. Last, no equal conditional may already exist.
bool ValidateConditional(TData& data, EditorTexts& texts, ActionResult& r)
{
    const QString box2 = QStringLiteral("DBLookupComboBox2");
    const QString box3 = QStringLiteral("DBLookupComboBox3");
    const QString box4 = QStringLiteral("DBLookupComboBox4");

    // A choice left over from another base question must not pass as this question's choice.
    if (data.TQuestions.locate(QStringLiteral("RecId"), texts.DBLookupComboBox2Key)) {
        // When the base question is found but the typed choice key is not among TChoices' rows,
        // the choice box is emptied. This makes the Choice-required check below fail and put the
        // focus on that box.
        if (data.TChoices.findRow(QStringLiteral("RecId"), texts.DBLookupComboBox3Key) < 0) {
            texts.DBLookupComboBox3Key = 0;
            texts.DBLookupComboBox3Text.clear();
            r.choiceBoxCleared = true;
            // The stored Choice field is zeroed only while the conditional is in insert or edit.
            if (data.TConditionals.isEditing())
                data.TConditionals.setValue(QStringLiteral("Choice"), 0);
        }
    }
    if (texts.DBLookupComboBox2Text.trimmed().isEmpty())
        return fail(r, box2, QStringLiteral("Pergunta é requerida!"), QStringLiteral("Question is required!"));
    if (texts.DBLookupComboBox3Text.isEmpty())
        return fail(r, box3, QStringLiteral("Opção é requerida!"), QStringLiteral("Choice is required!"));
    if (texts.DBLookupComboBox4Text.isEmpty())
        return fail(r, box4, QStringLiteral("Pergunta para Saltar é requerida!"),
                    QStringLiteral("Question To Jump is required!"));
    const qlonglong question = keyOf(texts.DBLookupComboBox2Key);
    const qlonglong choice = keyOf(texts.DBLookupComboBox3Key);
    const qlonglong jumpTo = keyOf(texts.DBLookupComboBox4Key);
    // For example, base key 7 and jump key 7 fail here, with the focus on the jump box.
    if (question == jumpTo)
        return fail(r, box4, QStringLiteral("Perguntas devem ser diferentes!"),
                    QStringLiteral("Questions must be different!"));
    // The lookup boxes keep their lists on the chosen rows.
    data.TBase.locate(QStringLiteral("RecId"), question);
    data.TJumpTo.locate(QStringLiteral("RecId"), jumpTo);
    // The jump question's Sequence must be strictly greater. With a base at 3, a jump at 2 or 3
    // fails and a jump at 4 passes.
    if (data.TBase.value(QStringLiteral("Sequence")).toInt() >= data.TJumpTo.value(QStringLiteral("Sequence")).toInt())
        return fail(r, box4, QStringLiteral("Sequência da Pergunta para Saltar deve ser maior que a Pergunta Base!"),
                    QStringLiteral("Sequence of Question To Jump must be greater than Base Question!"));
    const int formType = data.TBase.value(QStringLiteral("FormType")).toInt();
    // Only form types 1, 2 and 3 pass; 0 or 4 fail, with the focus on the base question box.
    if (formType < 1 || formType > 3)
        return fail(r, box2, QStringLiteral("Pergunta deve ser do tipo com opções!"),
                    QStringLiteral("Question must be a form type for choices!"));

    bool exists = false;
    {
        CursorGuard cursor(CursorShape::SqlWait);
        data.SQLTmp.close();
        // In edit state the Other query is used and also gets the edited row's RecId. On insert
        // only the question, choice and jump triple is bound. Any returned row counts as a
        // duplicate.
        const bool editing = data.TConditionals.state() == Dataset::dsEdit;
        data.SQLTmp.setText(data.sql(editing ? Sql::ConditionalExistsOther : Sql::ConditionalExists));
        if (editing)
            data.SQLTmp.setParam(QStringLiteral("RecId"), data.TConditionals.value(QStringLiteral("RecId")));
        data.SQLTmp.setParam(QStringLiteral("Question"), question);
        data.SQLTmp.setParam(QStringLiteral("Choice"), choice);
        data.SQLTmp.setParam(QStringLiteral("JumpTo"), jumpTo);
        data.SQLTmp.open();
        exists = !data.SQLTmp.isEmpty();
        data.SQLTmp.close();
    }
    if (exists)
        return fail(r, box2, QStringLiteral("Comportamento condicional deve ser único!"),
                    QStringLiteral("Conditional behavior must be unique!"));
    return true;
}

bool ValidateOperator(TData& data, const EditorTexts& texts, ActionResult& r)
{
    const bool inserting = data.TOperators.isInserting();
    // The User box takes the focus only while it is enabled, that is while a new operator is typed.
    const QString userBox = inserting ? QStringLiteral("cmbUser") : QString();
    if (texts.cmbUser.trimmed().isEmpty())
        return fail(r, userBox, QStringLiteral("Usuário é requerido!"), QStringLiteral("User is required!"));
    // The two password texts are compared exactly, with no trimming, so "abc" and "abc " do not
    // match.
    if (texts.Edit1 != texts.DBEdit8)
        return fail(r, QStringLiteral("DBEdit8"), QStringLiteral("Senha não confirmada!"),
                    QStringLiteral("Password not confirmed!"));
    // An existing operator keeps its user name, so only an insert is checked for a duplicate in
    // the table.
    if (inserting) {
        bool exists = false;
        {
            CursorGuard cursor(CursorShape::SqlWait);
            data.SQLTmp.close();
            data.SQLTmp.setText(data.sql(Sql::OperatorExists));
            data.SQLTmp.setParam(QStringLiteral("User"), texts.cmbUser);
            data.SQLTmp.open();
            exists = !data.SQLTmp.isEmpty();
            data.SQLTmp.close();
        }
        if (exists)
            return fail(r, userBox, QStringLiteral("Operador já existe!"), QStringLiteral("Operator already exists!"));
    }
    return true;
}

// A delete asks twice. First comes a warning with OK and Cancel, then the plain confirmation
// without a second beep; declining either vetoes the delete. A Post only checks the name.
ActionResult DBNavigatorSurveysBeforeAction(TData&, NavButton button, EditorTexts& texts)
{
    ActionResult r;
    if (button == nbDelete) {
        Beep();
        if (MessageDialog(tr2(QStringLiteral("Apagando uma pesquisa o questionário inteiro, opções, condições e "
                                             "respostas relacionadas também serão apagadas!"),
                              QStringLiteral("Deleting survey the entire related questionary, choices, conditionals "
                                             "and responses will also deleted!")),
                          mtWarning, mbOK | mbCancel) != mrOk) {
            r.allowed = false;
            return r;
        }
        confirmDelete(r, false);
    } else if (button == nbPost) {
        ValidateSurvey(texts, r);
    }
    return r;
}

// On an Access database a delete is followed by a compact and reopen. A Post re-reads TSurveys.
// Cancel asks for the editor refresh. Every other button, including moves, asks the window to
// press the database box's Cancel instead.
ActionResult DBNavigatorSurveysClick(TData& data, NavButton button)
{
    ActionResult r;
    if (button == nbDelete && appState().IsAccess)
        data.CompactAndReopen();
    if (button == nbPost)
        data.TSurveys.refresh();
    if (button == nbCancel)
        r.refreshEditor = true;
    else
        r.cancelDatabaseBox = true; // the box's Cancel ends in the editor refresh
    return r;
}

// The conditionals that jump to this question are deleted by SQLCmd. Its RecId is bound here,
// while the view still stands on the row, and the after hook executes it once the row is gone.
ActionResult DBNavigatorQuestionsBeforeAction(TData& data, NavButton button, EditorTexts& texts)
{
    ActionResult r;
    Dataset& q = data.TQuestions;
    if (button == nbDelete) {
        if (!confirmDelete(r))
            return r;
        data.SQLCmd.setText(data.sql(Sql::DeleteConditionalsJumpingTo));
        data.SQLCmd.setParam(QStringLiteral("RecId"), q.value(QStringLiteral("RecId")));
    } else if (button == nbPost) {
        // The checks come first: a refused Post must leave the other rows where they are.
        if (!takeSequenceText(q, texts.edtQSeq, QStringLiteral("edtQSeq"), r))
            return r;
        if (!ValidateQuestion(texts, r))
            return r;
        // On insert the stored number is empty, so nothing shifts. On edit, with a stored 5 and a
        // typed 2, AdjustQuestionsSequence(5) moves the other rows before the Post.
        if (const std::optional<int> stored = StoredQuestionSequence(data);
            stored && *stored != q.value(QStringLiteral("Sequence")).toInt())
            AdjustQuestionsSequence(data, *stored);
    }
    return r;
}

// After a delete, this runs the command prepared by the before hook, re-reads the views that list
// questions, then numbers the rest 1..N. After a Post, it deletes the question's choices whose
// Sequence is above the limit for its form type.
ActionResult DBNavigatorQuestionsClick(TData& data, NavButton button, const EditorTexts& texts)
{
    ActionResult r;
    if (button == nbDelete) {
        {
            CursorGuard cursor(CursorShape::SqlWait);
            data.SQLCmd.execute();
            rereadIfOpen(data.TConditionals);
            rereadIfOpen(data.TBase);
            rereadIfOpen(data.TJumpTo);
        }
        RenumberQuestions(data);
    } else if (button == nbPost) {
        CursorGuard cursor(CursorShape::SqlWait);
        // The form type comes from the combo box's value when one is given, and otherwise from the
        // stored field.
        const int formType = texts.DBLookupComboBox1 ? *texts.DBLookupComboBox1
                                                     : data.TQuestions.value(QStringLiteral("FormType")).toInt();
        data.SQLCmd.setText(data.sql(Sql::DeleteChoicesAboveLimit));
        data.SQLCmd.setParam(QStringLiteral("Question"), data.TQuestions.value(QStringLiteral("RecId")));
        data.SQLCmd.setParam(QStringLiteral("Sequence"), ChoiceLimit(formType));
        data.SQLCmd.execute();
        rereadIfOpen(data.TChoices);
        rereadIfOpen(data.TOptions);
        rereadIfOpen(data.TQuestions);
    }
    if (button == nbDelete || button == nbPost) {
        rereadIfOpen(data.TBase);
        rereadIfOpen(data.TJumpTo);
    }
    // Every button of this navigator ends in an editor refresh.
    r.refreshEditor = true;
    return r;
}

// Follows the questions hook. A delete prepares the removal of the choice's responses, and a Post
// takes the typed number, checks the choice text and shifts sibling choices.
ActionResult DBNavigatorChoicesBeforeAction(TData& data, NavButton button, EditorTexts& texts)
{
    ActionResult r;
    Dataset& c = data.TChoices;
    if (button == nbDelete) {
        if (!confirmDelete(r))
            return r;
        data.SQLCmd.setText(data.sql(Sql::DeleteResponsesOfChoice));
        data.SQLCmd.setParam(QStringLiteral("RecId"), c.value(QStringLiteral("RecId")));
    } else if (button == nbPost) {
        if (!takeSequenceText(c, texts.edtCSeq, QStringLiteral("edtCSeq"), r))
            return r;
        if (!ValidateChoice(texts, r))
            return r;
        if (const std::optional<int> stored = StoredChoiceSequence(data);
            stored && *stored != c.value(QStringLiteral("Sequence")).toInt())
            AdjustChoicesSequence(data, *stored);
    }
    return r;
}

// After a delete, the prepared command runs and the remaining choices are renumbered. TOptions is
// re-read after either a delete or a Post.
ActionResult DBNavigatorChoicesClick(TData& data, NavButton button)
{
    ActionResult r;
    if (button == nbDelete) {
        {
            CursorGuard cursor(CursorShape::SqlWait);
            data.SQLCmd.execute();
        }
        RenumberChoices(data);
    } else if (button == nbPost) {
        rereadIfOpen(data.TChoices);
    }
    if (button == nbDelete || button == nbPost)
        rereadIfOpen(data.TOptions);
    r.refreshEditor = true;
    return r;
}

ActionResult DBNavigatorConditionalsBeforeAction(TData& data, NavButton button, EditorTexts& texts)
{
    ActionResult r;
    if (button == nbDelete)
        confirmDelete(r);
    else if (button == nbPost)
        ValidateConditional(data, texts, r);
    return r;
}

// Conditionals need no follow-up work beyond the editor refresh.
ActionResult DBNavigatorConditionalsClick(TData&, NavButton)
{
    ActionResult r;
    r.refreshEditor = true;
    return r;
}

ActionResult DBNavigatorOperatorsBeforeAction(TData& data, NavButton button, EditorTexts& texts)
{
    ActionResult r;
    if (button == nbDelete)
        confirmDelete(r);
    else if (button == nbPost)
        ValidateOperator(data, texts, r);
    return r;
}

ActionResult DBNavigatorOperatorsClick(TData& data, NavButton button)
{
    ActionResult r;
    if (button == nbPost)
        rereadIfOpen(data.TOperators);
    r.refreshEditor = true;
    return r;
}

// The Complete navigator has no checks, so every action is allowed.
ActionResult DBNavigatorCompleteBeforeAction(TData&, NavButton, EditorTexts&)
{
    return ActionResult();
}

ActionResult DBNavigatorCompleteClick(TData&, NavButton)
{
    ActionResult r;
    r.refreshEditor = true;
    return r;
}

// Complete, and any value outside the enum, falls through to the Complete hook.
ActionResult BeforeAction(TData& data, Navigator nav, NavButton button, EditorTexts& texts)
{
    switch (nav) {
    case Navigator::Surveys:
        return DBNavigatorSurveysBeforeAction(data, button, texts);
    case Navigator::Questions:
        return DBNavigatorQuestionsBeforeAction(data, button, texts);
    case Navigator::Choices:
        return DBNavigatorChoicesBeforeAction(data, button, texts);
    case Navigator::Conditionals:
        return DBNavigatorConditionalsBeforeAction(data, button, texts);
    case Navigator::Operators:
        return DBNavigatorOperatorsBeforeAction(data, button, texts);
    case Navigator::Complete:
        break;
    }
    return DBNavigatorCompleteBeforeAction(data, button, texts);
}

ActionResult AfterAction(TData& data, Navigator nav, NavButton button, const EditorTexts& texts)
{
    switch (nav) {
    case Navigator::Surveys:
        return DBNavigatorSurveysClick(data, button);
    case Navigator::Questions:
        return DBNavigatorQuestionsClick(data, button, texts);
    case Navigator::Choices:
        return DBNavigatorChoicesClick(data, button);
    case Navigator::Conditionals:
        return DBNavigatorConditionalsClick(data, button);
    case Navigator::Operators:
        return DBNavigatorOperatorsClick(data, button);
    case Navigator::Complete:
        break;
    }
    return DBNavigatorCompleteClick(data, button);
}

// Maps each button to its dataset call. A value outside these cases does nothing.
void RunNavigatorButton(Dataset& ds, NavButton button)
{
    switch (button) {
    case nbFirst:
        ds.first();
        break;
    case nbPrior:
        ds.prior();
        break;
    case nbNext:
        ds.next();
        break;
    case nbLast:
        ds.last();
        break;
    case nbInsert:
        ds.insert();
        break;
    case nbDelete:
        ds.deleteRecord();
        break;
    case nbEdit:
        ds.edit();
        break;
    case nbPost:
        ds.post();
        break;
    case nbCancel:
        ds.cancel();
        break;
    case nbRefresh:
        ds.refresh();
        break;
    }
}

// Runs one button press with the two hooks around it, and returns the veto or the after hook's
// result.
ActionResult PressNavigator(TData& data, Navigator nav, NavButton button, EditorTexts& texts)
{
    Dataset& ds = NavigatorDataset(data, nav);
    // Only a question or choice Post shifts other rows, in its before hook, ahead of the view's
    // own post. Those shifts and the post must commit or roll back together.
    const bool shiftsRows = button == nbPost && (nav == Navigator::Questions || nav == Navigator::Choices);
    if (!shiftsRows) {
        ActionResult before = BeforeAction(data, nav, button, texts);
        if (!before.allowed)
            return before;
        RunNavigatorButton(ds, button);
        ActionResult after = AfterAction(data, nav, button, texts);
        return after;
    }
    // The typed number is kept before the hooks run, because takeSequenceText and the shift can
    // overwrite the field, for example to 1 or to the row count.
    const QVariant typedSequence = ds.isEditing() ? ds.value(QStringLiteral("Sequence")) : QVariant();
    data.Conn.beginTransaction();
    try {
        ActionResult before = BeforeAction(data, nav, button, texts);
        if (!before.allowed) {
            data.Conn.rollback();
            return before;
        }
        RunNavigatorButton(ds, button);
        // The commit comes only after the view's post succeeded. The after hook then runs outside
        // the transaction.
        data.Conn.commit();
    } catch (...) {
        // Any exception from the checks, the shifts or the post rolls back every shift and is
        // rethrown to the caller.
        data.Conn.rollback();
        // The row stays in its edit state; give it back the number the user typed.
        if (ds.isEditing() && typedSequence.isValid())
            ds.setValue(QStringLiteral("Sequence"), typedSequence);
        throw;
    }
    return AfterAction(data, nav, button, texts);
}

} // namespace quillon
