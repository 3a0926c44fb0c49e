#pragma once

#include "AuthoringTypes.h"

#include <QMap>
#include <QStringList>
#include <array>
#include <optional>

namespace quillon {

// What the editor state reads besides the views of the data module.
struct EditorInputs
{
    // The form type chosen in DBLookupComboBox1; empty = the current question's FormType.
    std::optional<int> formType;
    // DBCheckBox2 ticked; empty = the current question's Complete.
    std::optional<bool> completeTicked;
    // The database-folder box on the Surveys tab.
    bool bitBtn1Enabled = true;  // its Edit button; disabled while the box is edited
    QString labeledEdit2Text;    // the path box
    bool richEdit1Empty = true;  // the report box
    bool probeSucceeded = false; // the last reachability probe of the sync service
    QString activeTab;           // object name of the active tab sheet, e.g. "TabQuestions"
};

enum class Paint
{
    Window, // the window colour: the control is in use
    Parent  // the parent's colour: greyed
};

using NavigatorButtons = std::array<bool, NavButtonCount>; // indexed by NavButton

// Everything RefreshEditorState sets on the window, keyed by the controls' object names. A control
// missing from a map is left as it is.
struct EditorState
{
    QMap<QString, bool> tabVisible;                   // the eleven tab sheets
    QMap<QString, bool> enabled;                      // grids, editors, buttons, labels
    QMap<QString, bool> visible;                      // Button1, DBGridWorkSheet
    QMap<QString, Paint> paint;                       // DBEdit9, MemoSync, RichEdit1
    QMap<QString, QString> text;                      // BoxDatabase caption, LabelChoices, Edit1
    QMap<QString, NavigatorButtons> navigatorButtons; // enabled buttons per navigator
    QString choiceLookupList;                         // the list of DBLookupComboBox3: "TOptions" or "TChoices"
    QString focus;                                    // control to focus on the active tab, empty for none
    QStringList repaint;                              // grids to repaint

    bool isEnabled(const QString& name) const { return enabled.value(name, false); }
    bool isTabVisible(const QString& name) const { return tabVisible.value(name, false); }
    bool navEnabled(const QString& navigator, NavButton b) const
    {
        return navigatorButtons.contains(navigator) && navigatorButtons.value(navigator)[b];
    }
};

// The object names of the tab sheets, in page order.
QStringList TabNames();

// Computes the whole editor state from the views and flags; touches nothing.
EditorState ComputeEditorState(TData& data, const EditorInputs& inputs);

// " SQLite Database ": the database box's caption, naming the engine actually connected.
QString BoxDatabaseCaption(TData& data);

// AnyChange on DBCheckBox2: whether the Label box DBEdit9 (and its caption Label19) are enabled.
bool LabelBoxEnabled(TData& data, bool completeTicked);

// The group-box captions that PageControl1Changing sets, by box name.
QMap<QString, QString> PageControl1Changing(TData& data, const QString& formTypeText);

// The user names to merge into cmbUser's item list, sorted and without duplicates; the window keeps
// the names it already has. Refreshes TOperators.
QStringList FillOperatorUsers(TData& data, const QStringList& currentItems = {});

// Moves TQuestions to the question chosen in the Conditionals tab's Question box.
void DBLookupComboBox2Click(TData& data, const QVariant& questionKey);

} // namespace quillon
