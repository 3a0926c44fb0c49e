/*
 * Works out, from the data module's views, the shared app state and a few window flags, everything
 * the authoring window shows, enables, paints and focuses, without touching the window itself.
 * ComputeEditorState reads whether each view is active, empty or being edited, and fills an
 * EditorState of maps keyed by control object names, which the window then applies. While any of
 * the editable views is being edited, the tabs shrink to that view's own tab. Small helpers supply
 * the database caption, the group-box captions set on a page change, the operator user names read
 * through the shared SQLTmp query, and a move of TQuestions to a chosen question.
 */
#include "EditorState.h"

#include "AppState.h"
#include "UDataModule.h"
#include "UiHooks.h"

namespace quillon {

namespace {

// Page order matters: TabNames returns this order, and the hiding loop in ComputeEditorState walks
// this list. A tab sheet left out of it never gets a tabVisible entry, so the window leaves it as
// it is.
const QString kTabs[] = {
    QStringLiteral("TabSurveys"),      QStringLiteral("TabQuestions"), QStringLiteral("TabChoices"),
    QStringLiteral("TabConditionals"), QStringLiteral("TabComplete"),  QStringLiteral("TabBrowse"),
    QStringLiteral("TabOperators"),    QStringLiteral("TabSync"),      QStringLiteral("TabResponses"),
    QStringLiteral("TabReport"),       QStringLiteral("TabWorkSheet")};

// The usual behaviour of a record navigator while its view is browsed: moving buttons off at the
// ends of the list, Delete and Edit off on an empty list, Post and Cancel off.
NavigatorButtons browsingButtons(const Dataset& ds)
{
    // b{} sets every button to false, so any button not named below stays disabled.
    NavigatorButtons b{};
    const bool any = ds.active() && !ds.isEmpty();
    // currentIndex is taken as zero-based. For example, with 3 rows at index 2, atFirst is false
    // and atLast is true (2 >= 2), so First and Prior are on while Next and Last are off. On an
    // empty or closed view both flags are true and all four moving buttons are off.
    const bool atFirst = !any || ds.currentIndex() <= 0;
    const bool atLast = !any || ds.currentIndex() >= ds.recordCount() - 1;
    b[nbFirst] = !atFirst;
    b[nbPrior] = !atFirst;
    b[nbNext] = !atLast;
    b[nbLast] = !atLast;
    // Insert and Refresh need only an open view, so an empty list still lets the user add its
    // first row.
    b[nbInsert] = ds.active();
    b[nbDelete] = any;
    b[nbEdit] = any;
    b[nbPost] = false;
    b[nbCancel] = false;
    b[nbRefresh] = ds.active();
    return b;
}

NavigatorButtons editingButtons()
{
    // Only Post and Cancel are on. Moving, inserting, deleting and refreshing stay off until the
    // edit is posted or cancelled.
    NavigatorButtons b{};
    b[nbPost] = true;
    b[nbCancel] = true;
    return b;
}

// Engine::Unknown breaks out to the fallback below, so an unrecognised engine is captioned like a
// disconnected one, as SQLite.
QString engineCaption(Engine e)
{
    switch (e) {
    case Engine::SQLite:
        return QStringLiteral("SQLite");
    case Engine::MySql:
        return QStringLiteral("MySQL");
    case Engine::PostgreSql:
        return QStringLiteral("PostgreSQL");
    case Engine::SqlServer:
        return QStringLiteral("SQL Server");
    case Engine::Unknown:
        break;
    }
    return QStringLiteral("SQLite");
}

} // namespace

QStringList TabNames()
{
    QStringList out;
    for (const QString& t : kTabs)
        out << t;
    return out;
}

QString BoxDatabaseCaption(TData& data)
{
    // Without a connection the caption still names SQLite, giving " SQLite Database ".
    const Engine e = data.Conn.isConnected() ? data.Conn.engine() : Engine::SQLite;
    return QLatin1Char(' ') + engineCaption(e) + QStringLiteral(" Database ");
}

bool LabelBoxEnabled(TData& data, bool completeTicked)
{
    // While TQuestions is not being edited, the label box stays disabled even when the box is
    // ticked.
    return completeTicked && data.TQuestions.isEditing();
}

EditorState ComputeEditorState(TData& data, const EditorInputs& in)
{
    EditorState s;
    const AppState& app = appState();
    Dataset& surveys = data.TSurveys;
    Dataset& questions = data.TQuestions;
    Dataset& choices = data.TChoices;
    Dataset& conditionals = data.TConditionals;
    Dataset& operators = data.TOperators;

    const bool surveyExists = surveys.active() && !surveys.isEmpty();
    const bool questionExists = questions.active() && !questions.isEmpty();
    // The form type is chosen in this order: the combo's pending choice, then the stored FormType
    // of the current question, else 0. A value of 0 hides the Choices tab and leaves LabelChoices
    // empty.
    int formType = 0;
    if (in.formType)
        formType = *in.formType;
    else if (questionExists)
        formType = questions.value(QStringLiteral("FormType")).toInt();

    // 1, 2: the database-folder box
    s.text[QStringLiteral("BoxDatabase")] = BoxDatabaseCaption(data);
    // The path box and its browse button are enabled only while the Edit button is disabled, that
    // is, while the folder is being changed.
    s.enabled[QStringLiteral("LabeledEdit2")] = !in.bitBtn1Enabled;
    s.enabled[QStringLiteral("SpeedButton5")] = !in.bitBtn1Enabled;
    // The comparison is an exact string match, so a path that differs only in case or a trailing
    // delimiter still shows Button1.
    s.visible[QStringLiteral("Button1")] = in.labeledEdit2Text != app.DataFolder;

    // 3: tabs; while a row is edited only its own tab stays
    for (const QString& t : kTabs)
        s.tabVisible[t] = false;
    // The lambda only switches the named tabs on; every other tab keeps the false set by the loop
    // above.
    auto only = [&s](std::initializer_list<const char*> tabs) {
        for (const char* t : tabs)
            s.tabVisible[QString::fromLatin1(t)] = true;
    };
    // The order of these tests sets precedence: an edited survey wins over an edited question, and
    // so on. TabComplete edits the same TSurveys row, so it stays with TabSurveys. When nothing is
    // being edited but InternetAvailable is set, only the Sync tab remains.
    if (surveys.isEditing()) {
        only({"TabSurveys", "TabComplete"});
    } else if (questions.isEditing()) {
        only({"TabQuestions"});
    } else if (choices.isEditing()) {
        only({"TabChoices"});
    } else if (conditionals.isEditing()) {
        only({"TabConditionals"});
    } else if (operators.isEditing()) {
        only({"TabOperators"});
    } else if (app.InternetAvailable) {
        only({"TabSync"});
    } else {
        s.tabVisible[QStringLiteral("TabSurveys")] = true;
        s.tabVisible[QStringLiteral("TabQuestions")] = surveyExists;
        // Only form types 1 to 5 carry choices; they are the same types for which HtmlPreview
        // reads choice rows.
        s.tabVisible[QStringLiteral("TabChoices")] = questionExists && formType >= 1 && formType <= 5;
        s.tabVisible[QStringLiteral("TabConditionals")] = questionExists;
        s.tabVisible[QStringLiteral("TabComplete")] = surveyExists;
        s.tabVisible[QStringLiteral("TabBrowse")] = questionExists;
        s.tabVisible[QStringLiteral("TabOperators")] = true;
        s.tabVisible[QStringLiteral("TabSync")] = surveyExists;
        s.tabVisible[QStringLiteral("TabResponses")] = data.SurveyHasCollections();
        s.tabVisible[QStringLiteral("TabReport")] = questionExists;
        s.tabVisible[QStringLiteral("TabWorkSheet")] = questionExists;
    }

    // 4: the five editing tabs
    struct EditingTab
    {
        // One row per editing tab links its controls to the view they edit. A null grid marks a
        // tab without a grid; the loop and the focus code both skip it.
        const char* tab;
        const char* grid;
        const char* navigator;
        const char* panel;
        Dataset* view;
        QStringList editors;
        const char* firstEditor;
    };
    // TabComplete shares &surveys with TabSurveys, so both tabs switch between browsing and
    // editing together.
    const QList<EditingTab> editingTabs = {
        {"TabSurveys",
         "DBGridSurveys",
         "DBNavigatorSurveys",
         "PanelSurveys",
         &surveys,
         {QStringLiteral("DBEdit1"), QStringLiteral("DBMemo1")},
         "DBEdit1"},
        {"TabQuestions",
         "DBGridQuestions",
         "DBNavigatorQuestions",
         "PanelQuestions",
         &questions,
         {QStringLiteral("edtQSeq"), QStringLiteral("DBEdit2"), QStringLiteral("DBMemo2"),
          QStringLiteral("DBLookupComboBox1"), QStringLiteral("DBCheckBox2"), QStringLiteral("DBEdit9"),
          QStringLiteral("DBCheckBox1")},
         "DBEdit2"},
        {"TabChoices",
         "DBGridChoices",
         "DBNavigatorChoices",
         "PanelChoices",
         &choices,
         {QStringLiteral("edtCSeq"), QStringLiteral("DBEdit4"), QStringLiteral("DBMemo3")},
         "DBEdit4"},
        {"TabConditionals",
         "DBGridConditionals",
         "DBNavigatorConditionals",
         "PanelConditionals",
         &conditionals,
         {QStringLiteral("DBLookupComboBox2"), QStringLiteral("DBLookupComboBox3"),
          QStringLiteral("DBLookupComboBox4")},
         "DBLookupComboBox2"},
        {"TabComplete",
         nullptr,
         "DBNavigatorComplete",
         "PanelComplete",
         &surveys,
         {QStringLiteral("edtIntroduction"), QStringLiteral("edtClosing")},
         "edtIntroduction"},
    };
    for (const EditingTab& t : editingTabs) {
        const bool editing = t.view->isEditing();
        // A grid is usable only while its view is browsed and holds at least one row.
        if (t.grid)
            s.enabled[QString::fromLatin1(t.grid)] = !editing && t.view->active() && !t.view->isEmpty();
        for (const QString& e : t.editors)
            s.enabled[e] = editing;
        s.navigatorButtons[QString::fromLatin1(t.navigator)] = editing ? editingButtons() : browsingButtons(*t.view);
    }
    // The Complete navigator offers only Edit, Post, Cancel and Refresh.
    {
        // This runs after the loop and overrides it. The moving, Insert and Delete buttons are
        // forced off, while Edit, Post, Cancel and Refresh keep the values the loop gave from
        // TSurveys.
        NavigatorButtons& b = s.navigatorButtons[QStringLiteral("DBNavigatorComplete")];
        b[nbFirst] = b[nbPrior] = b[nbNext] = b[nbLast] = b[nbInsert] = b[nbDelete] = false;
    }

    // 5: Surveys tab
    s.enabled[QStringLiteral("DuplicateSurvey")] = surveyExists && !surveys.isEditing();

    // 6: Questions tab
    const bool qEditing = questions.isEditing();
    const int qSeq = questionExists ? questions.value(QStringLiteral("Sequence")).toInt() : 0;
    // This overrides the loop's value: the sequence box is enabled only in dsEdit, not for every
    // editing state.
    s.enabled[QStringLiteral("edtQSeq")] = questions.state() == Dataset::dsEdit;
    // Up needs Sequence >= 2 and Down needs Sequence below recordCount. For example, with 4
    // questions the one at Sequence 4 can only move up. Both buttons are off while a question is
    // edited.
    s.enabled[QStringLiteral("SpeedButton1")] = questionExists && qSeq >= 2 && !qEditing;
    s.enabled[QStringLiteral("SpeedButton2")] = questionExists && qSeq < questions.recordCount() && !qEditing;
    s.enabled[QStringLiteral("btnCopyQuestion")] = questionExists && !qEditing;
    const bool complete = in.completeTicked ? *in.completeTicked
                                            : (questionExists && questions.value(QStringLiteral("Complete")).toBool());
    // This reads the value the editor loop just stored, so it must stay after that loop. The label
    // box is enabled only when the question is being edited and is marked Complete.
    const bool labelEnabled = s.enabled[QStringLiteral("DBEdit9")] && complete;
    s.enabled[QStringLiteral("DBEdit9")] = labelEnabled;
    s.enabled[QStringLiteral("Label19")] = labelEnabled;
    s.paint[QStringLiteral("DBEdit9")] = labelEnabled ? Paint::Window : Paint::Parent;

    // 7: Choices tab
    const bool choicesTab = s.tabVisible[QStringLiteral("TabChoices")];
    const bool cEditing = choices.isEditing();
    const bool choiceExists = choices.active() && !choices.isEmpty();
    if (choicesTab) {
        // The limit text is set only while the Choices tab is shown; otherwise LabelChoices is
        // missing from the map and the window leaves it as it is.
        s.text[QStringLiteral("LabelChoices")] =
            formType >= 1 && formType <= 5
                ? tr2(QStringLiteral("(Limite: %1 opções)"), QStringLiteral("(Limit: %1 choices)"))
                      .arg(ChoiceLimit(formType))
                : QString();
    }
    const int cSeq = choiceExists ? choices.value(QStringLiteral("Sequence")).toInt() : 0;
    s.enabled[QStringLiteral("edtCSeq")] = choices.state() == Dataset::dsEdit;
    s.enabled[QStringLiteral("SpeedButton3")] = choiceExists && cSeq >= 2 && !cEditing;
    s.enabled[QStringLiteral("SpeedButton4")] = choiceExists && cSeq < choices.recordCount() && !cEditing;
    if (choicesTab) {
        // This overrides the loop's Insert value. Once recordCount reaches ChoiceLimit(formType),
        // Insert is off, so no more choices can be added than the form type allows.
        s.navigatorButtons[QStringLiteral("DBNavigatorChoices")][nbInsert] =
            choices.active() && choices.recordCount() < ChoiceLimit(formType) && !cEditing;
    }

    // 8: Conditionals tab
    s.choiceLookupList = conditionals.isEditing() ? QStringLiteral("TChoices") : QStringLiteral("TOptions");

    // 9: Operators tab
    const bool oEditing = operators.isEditing();
    const bool operatorExists = operators.active() && !operators.isEmpty();
    // The grid also needs rows here; unlike the loop above, TOperators is handled on its own.
    s.enabled[QStringLiteral("DBGridOperators")] = !oEditing && operatorExists;
    s.navigatorButtons[QStringLiteral("DBNavigatorOperators")] =
        oEditing ? editingButtons() : browsingButtons(operators);
    for (const char* e : {"DBEdit8", "DBEdit5", "DBEdit6"})
        s.enabled[QString::fromLatin1(e)] = oEditing;
    // The user combo is enabled only while inserting, so an existing operator's user name cannot
    // be changed from here.
    s.enabled[QStringLiteral("cmbUser")] = operators.isInserting();
    // Edit1 shows the stored Password of the current operator as plain text, or nothing on an
    // empty list.
    s.text[QStringLiteral("Edit1")] =
        operatorExists ? operators.value(QStringLiteral("Password")).toString() : QString();
    s.enabled[QStringLiteral("Edit1")] = oEditing;
    s.enabled[QStringLiteral("DBText1")] = false;
    s.enabled[QStringLiteral("DBText2")] = false;
    s.enabled[QStringLiteral("DBMemo6")] = false;

    // 10: Synchronization tab
    const bool session = app.InternetAvailable;
    // While a session is active the settings group is locked. Activate needs a successful probe
    // and no session; Deactivate needs a session.
    s.enabled[QStringLiteral("grpSync")] = !session;
    s.enabled[QStringLiteral("BtnActivate")] = in.probeSucceeded && !session;
    s.enabled[QStringLiteral("BtnDeactivate")] = session;
    s.paint[QStringLiteral("MemoSync")] = session ? Paint::Window : Paint::Parent;

    // 11: Responses tab
    const bool collections = data.SurveyHasCollections();
    s.enabled[QStringLiteral("DBGridResponses")] = collections;

    // 12: Report tab
    s.enabled[QStringLiteral("BtnRunReport")] = true;
    // Print and Export follow the report box: both are off while RichEdit1 is empty.
    s.enabled[QStringLiteral("BtnPrint")] = !in.richEdit1Empty;
    s.enabled[QStringLiteral("BtnExport")] = !in.richEdit1Empty;
    s.paint[QStringLiteral("RichEdit1")] = in.richEdit1Empty ? Paint::Parent : Paint::Window;

    // 13: Worksheet tab
    s.enabled[QStringLiteral("BtnRunWorksheet")] = true;
    // Save needs more than one worksheet row; with exactly one row it stays off.
    s.enabled[QStringLiteral("BtnSave")] = data.TWorksheet.active() && data.TWorksheet.recordCount() > 1;
    s.visible[QStringLiteral("DBGridWorkSheet")] = data.TWorksheet.active();

    // Focus on the active tab
    for (const EditingTab& t : editingTabs) {
        // Only the entry for the active tab applies. Its first editor gets focus if enabled,
        // otherwise its panel does, so a browsed tab never focuses a disabled control.
        if (in.activeTab != QLatin1String(t.tab))
            continue;
        const QString first = QString::fromLatin1(t.firstEditor);
        s.focus = s.isEnabled(first) ? first : QString::fromLatin1(t.panel);
        if (t.grid)
            s.repaint << QString::fromLatin1(t.grid);
    }
    // Operators and Responses are not in editingTabs, so their focus and repaint are set here.
    if (in.activeTab == QLatin1String("TabOperators")) {
        s.focus = s.isEnabled(QStringLiteral("cmbUser")) ? QStringLiteral("cmbUser") : QStringLiteral("PanelOperators");
        s.repaint << QStringLiteral("DBGridOperators");
    } else if (in.activeTab == QLatin1String("TabResponses")) {
        s.focus = QStringLiteral("PanelResponses");
        s.repaint << QStringLiteral("DBGridResponses");
    }
    return s;
}

QMap<QString, QString> PageControl1Changing(TData& data, const QString& formTypeText)
{
    QMap<QString, QString> captions;
    const bool surveyExists = data.TSurveys.active() && !data.TSurveys.isEmpty();
    // t is the trimmed survey name padded with one space on each side, or just two spaces when no
    // survey exists.
    const QString t = QLatin1Char(' ') +
                      (surveyExists ? data.TSurveys.value(QStringLiteral("Name")).toString().trimmed() : QString()) +
                      QLatin1Char(' ');
    const bool questionExists = data.TQuestions.active() && !data.TQuestions.isEmpty();
    const QString sequence = questionExists ? data.TQuestions.value(QStringLiteral("Sequence")).toString() : QString();
    const QString summary =
        questionExists ? data.TQuestions.value(QStringLiteral("Summary")).toString().trimmed() : QString();
    captions[QStringLiteral("BoxQuestions")] = t;
    // For example, survey "Health", question sequence 3, summary "Age" and form text "Number" give
    // " Health (3) Age - Number ".
    captions[QStringLiteral("BoxChoices")] = t + QLatin1Char('(') + sequence + QLatin1Char(')') + QLatin1Char(' ') +
                                             summary + QLatin1Char(' ') + QStringLiteral("- ") +
                                             formTypeText.trimmed() + QLatin1Char(' ');
    for (const char* box :
         {"BoxConditionals", "BoxComplete", "BoxBrowse", "BoxSync", "BoxResponses", "BoxReport", "BoxWorkSheet"})
        captions[QString::fromLatin1(box)] = t;
    return captions;
}

// Names are added only when not already present. The check is case-sensitive while the sort is
// not, so "ana" and "Ana" are both kept. The hourglass cursor lasts until the guard goes out of
// scope on return.
QStringList FillOperatorUsers(TData& data, const QStringList& currentItems)
{
    CursorGuard cursor(CursorShape::Hourglass);
    QStringList items = currentItems;
    // SQLTmp is shared, so it is closed before its SQL text is replaced, and closed again after
    // the scan.
    data.SQLTmp.close();
    data.SQLTmp.setText(data.sql(Sql::OperatorUsers));
    data.SQLTmp.open();
    for (data.SQLTmp.first(); !data.SQLTmp.eof(); data.SQLTmp.next()) {
        const QString user = data.SQLTmp.value(QStringLiteral("User")).toString();
        if (!items.contains(user))
            items << user;
    }
    data.SQLTmp.close();
    // The refresh is skipped while an operator is being edited, so pending changes in TOperators
    // are not disturbed.
    if (data.TOperators.active() && !data.TOperators.isEditing())
        data.TOperators.refresh();
    items.sort(Qt::CaseInsensitive);
    return items;
}

void DBLookupComboBox2Click(TData& data, const QVariant& questionKey)
{
    // The view moves to the row whose RecId equals the key chosen in the Question box.
    data.TQuestions.locate(QStringLiteral("RecId"), questionKey);
}

} // namespace quillon
