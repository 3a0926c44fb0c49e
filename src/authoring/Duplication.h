#pragma once

#include "AuthoringTypes.h"

namespace quillon {

struct DuplicationResult
{
    bool confirmed = false; // the user answered Yes
    bool done = false;      // the copy is stored
    qlonglong newId = 0;    // the new survey (DuplicateSurveyClick) or question (btnCopyQuestionClick)
    QString error;          // the error's text when the copy failed; it has been shown already
};

// "Copy of " + name, cut to the 50 characters the Name column holds.
QString CopyOfSurveyName(const QString& name);

// Duplicates the survey on which TSurveys stands with its questions, choices and conditionals, in
// one transaction: either the whole copy is stored or nothing is. Afterwards TSurveys stands on the
// copy (or, after a failure, on the source survey) and the question, choice and conditional views
// on their first rows. The window disables its tabs before and restores tabs and cursor after.
DuplicationResult DuplicateSurveyClick(TData& data);

// Copies the question on which TQuestions stands, with its choices, to the end of its survey.
DuplicationResult btnCopyQuestionClick(TData& data);

} // namespace quillon
