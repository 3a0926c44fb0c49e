#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace quillon {

class Dataset;
class TData;

// The buttons of a record navigator, in the navigator's own order.
enum NavButton
{
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};
constexpr int NavButtonCount = 10;

enum class Navigator
{
    Surveys,      // DBNavigatorSurveys on TSurveys
    Questions,    // DBNavigatorQuestions on TQuestions
    Choices,      // DBNavigatorChoices on TChoices
    Conditionals, // DBNavigatorConditionals on TConditionals
    Operators,    // DBNavigatorOperators on TOperators
    Complete      // DBNavigatorComplete on TSurveys
};

QString NavigatorName(Navigator nav);
Dataset& NavigatorDataset(TData& data, Navigator nav);

// What the edit boxes of the window show at the moment of an action. The checks look at these
// texts, not at the stored fields, because a box may hold text that has not reached its field yet.
// Names are the object names of the window's controls.
struct EditorTexts
{
    // Surveys tab
    QString DBEdit1; // Name
    // Questions tab
    QString DBEdit2;          // Summary
    QString DBMemo2;          // Question
    bool DBCheckBox2 = false; // Complete ticked
    QString DBEdit9;          // Label
    // The form type chosen in DBLookupComboBox1; empty = the current question's FormType.
    std::optional<int> DBLookupComboBox1;
    // The Sequence boxes; empty = the field's value as it stands. Read only while an existing row
    // is edited, because the boxes accept typing only then.
    std::optional<QString> edtQSeq;
    std::optional<QString> edtCSeq;
    // Choices tab
    QString DBEdit4; // Choice
    // Conditionals tab: lookup boxes, their key (a RecId) and the text they show
    QVariant DBLookupComboBox2Key; // base question
    QString DBLookupComboBox2Text;
    QVariant DBLookupComboBox3Key; // choice
    QString DBLookupComboBox3Text;
    QVariant DBLookupComboBox4Key; // jump target
    QString DBLookupComboBox4Text;
    // Operators tab
    QString cmbUser;
    QString DBEdit8; // Password
    QString Edit1;   // password confirmation, bound to no field
};

// What a navigator hook decided and what the window has to do about it.
struct ActionResult
{
    bool allowed = true;            // before-action: false vetoes the action
    QString focus;                  // object name of the control to focus, empty for none
    bool refreshEditor = false;     // the window runs RefreshEditorState
    bool cancelDatabaseBox = false; // the window presses the database-folder box's Cancel (BitBtn3Click)
    bool choiceBoxCleared = false;  // the Choice lookup box's key was set to 0 by the consistency step
};

} // namespace quillon
