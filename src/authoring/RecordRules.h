#pragma once

#include "AuthoringTypes.h"

namespace quillon {

// "Excluir o registro?" / "Delete record?" in the current language.
QString DeleteConfirmText();

// The checks run before a Post. Each failure fills `result` (focus, allowed = false), beeps and
// shows its error; the row keeps its edit state and the user's input.
bool ValidateSurvey(const EditorTexts& texts, ActionResult& result);
bool ValidateQuestion(const EditorTexts& texts, ActionResult& result);
bool ValidateChoice(const EditorTexts& texts, ActionResult& result);
// May clear the Choice box (texts.DBLookupComboBox3Key/Text, result.choiceBoxCleared) and leaves
// TQuestions standing on the chosen base question.
bool ValidateConditional(TData& data, EditorTexts& texts, ActionResult& result);
bool ValidateOperator(TData& data, const EditorTexts& texts, ActionResult& result);

// The navigators' hooks. Before: confirmation, checks and preparation; `allowed` false is a veto
// and the window must then skip the action and the after-action hook. After (the navigator's
// Click): cascades, renumbering, trimming, re-reading of the lists; the result says what the window
// still has to do (editor refresh, database-folder box Cancel).
ActionResult DBNavigatorSurveysBeforeAction(TData& data, NavButton button, EditorTexts& texts);
ActionResult DBNavigatorSurveysClick(TData& data, NavButton button);
ActionResult DBNavigatorQuestionsBeforeAction(TData& data, NavButton button, EditorTexts& texts);
ActionResult DBNavigatorQuestionsClick(TData& data, NavButton button, const EditorTexts& texts);
ActionResult DBNavigatorChoicesBeforeAction(TData& data, NavButton button, EditorTexts& texts);
ActionResult DBNavigatorChoicesClick(TData& data, NavButton button);
ActionResult DBNavigatorConditionalsBeforeAction(TData& data, NavButton button, EditorTexts& texts);
ActionResult DBNavigatorConditionalsClick(TData& data, NavButton button);
ActionResult DBNavigatorOperatorsBeforeAction(TData& data, NavButton button, EditorTexts& texts);
ActionResult DBNavigatorOperatorsClick(TData& data, NavButton button);
ActionResult DBNavigatorCompleteBeforeAction(TData& data, NavButton button, EditorTexts& texts);
ActionResult DBNavigatorCompleteClick(TData& data, NavButton button);

ActionResult BeforeAction(TData& data, Navigator nav, NavButton button, EditorTexts& texts);
ActionResult AfterAction(TData& data, Navigator nav, NavButton button, const EditorTexts& texts);

// Runs the dataset action of one button on the navigator's view.
void RunNavigatorButton(Dataset& ds, NavButton button);

// One whole press of a navigator button: the before-action hook, the action on the view and the
// after-action hook. A Post of a question or choice runs with the renumbering of the other rows in
// one transaction, so a Post that the engine refuses leaves no row shifted. Engine errors reach the
// caller as QuillonError.
ActionResult PressNavigator(TData& data, Navigator nav, NavButton button, EditorTexts& texts);

} // namespace quillon
