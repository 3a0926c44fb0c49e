#include "UMainProg.h"

#include "Errors.h"
#include "MessageDialog.h"
#include "RecordRules.h"
#include "SyncHold.h"
#include "UDataModule.h"
#include "UiHooks.h"

namespace quillon {

static_assert(int(DBNavigator::ButtonCount) == NavButtonCount, "the navigator and the rules count the same buttons");
static_assert(int(DBNavigator::nbRefresh) == int(nbRefresh), "the navigator and the rules order the buttons alike");

void TMainProg::WireNavigator(DBNavigator* nav, Navigator which)
{
    nav->Press = [this, which](DBNavigator::Button b) { NavigatorPress(which, NavButton(b)); };
}

EditorTexts TMainProg::CollectEditorTexts() const
{
    TData* d = Data();
    EditorTexts t;
    t.DBEdit1 = DBEdit1->text();
    t.DBEdit2 = DBEdit2->text();
    t.DBMemo2 = DBMemo2->toPlainText();
    t.DBCheckBox2 = DBCheckBox2->isChecked();
    t.DBEdit9 = DBEdit9->text();
    if (DBLookupComboBox1->currentIndex() >= 0)
        t.DBLookupComboBox1 = DBLookupComboBox1->keyValue().toInt();
    // The Sequence boxes take typing only while an existing row is edited.
    if (d->TQuestions.active() && d->TQuestions.state() == Dataset::dsEdit)
        t.edtQSeq = edtQSeq->text();
    if (d->TChoices.active() && d->TChoices.state() == Dataset::dsEdit)
        t.edtCSeq = edtCSeq->text();
    t.DBEdit4 = DBEdit4->text();
    t.DBLookupComboBox2Key = DBLookupComboBox2->keyValue();
    t.DBLookupComboBox2Text = DBLookupComboBox2->currentText();
    t.DBLookupComboBox3Key = DBLookupComboBox3->keyValue();
    t.DBLookupComboBox3Text = DBLookupComboBox3->currentText();
    t.DBLookupComboBox4Key = DBLookupComboBox4->keyValue();
    t.DBLookupComboBox4Text = DBLookupComboBox4->currentText();
    t.cmbUser = cmbUser->currentText();
    t.DBEdit8 = DBEdit8->text();
    t.Edit1 = Edit1->text();
    return t;
}

void TMainProg::NavigatorPress(Navigator nav, NavButton button)
{
    TData* d = Data();
    if (!d)
        return;
    // A typed Sequence reaches its field only when its box is left, and the check reads the field.
    DBEdit* sequenceBox = nav == Navigator::Questions ? edtQSeq : nav == Navigator::Choices ? edtCSeq : nullptr;
    if (sequenceBox && focusWidget() == sequenceBox) {
        emit sequenceBox->editingFinished();
        focusNextChild();
    }
    EditorTexts texts = CollectEditorTexts();
    // Some presses keep a transaction open while they ask or warn in a box, whose event loop would
    // otherwise run waiting import jobs inside it.
    const SyncHold hold(Sync());
    ActionResult result;
    try {
        result = PressNavigator(*d, nav, button, texts);
    } catch (const QuillonError& e) {
        SetCursor(CursorShape::Default);
        ShowException(e.message(), e.helpContext());
        // A refused Post leaves the row in its edit state with the user's input: nothing to redo.
        // Anything else may have moved rows, so the editor catches up.
        if (NavigatorDataset(*d, nav).isEditing())
            findChild<DBNavigator*>(NavigatorName(nav))->updateButtons();
        else
            RefreshEditorState();
        return;
    }
    ApplyActionResult(result);
}

void TMainProg::ApplyActionResult(const ActionResult& result)
{
    if (result.choiceBoxCleared)
        DBLookupComboBox3->setCurrentIndex(-1);
    if (result.cancelDatabaseBox)
        BitBtn3Click();
    else if (result.refreshEditor)
        RefreshEditorState();
    if (!result.focus.isEmpty())
        if (QWidget* w = control(result.focus); w && w->isEnabled())
            w->setFocus();
}

} // namespace quillon
