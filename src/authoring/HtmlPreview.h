#pragma once

#include "AuthoringTypes.h"

#include <QByteArray>

namespace quillon {

// "Quillon PC for Web Sync v3.0": the main window's caption, from the program's version table.
QString MainWindowCaption();

// DataFolder + "/" + DefaultDbName + ".htm".
QString PreviewFilePath();

// The questionnaire page of one survey as Latin-1 bytes with CR LF line ends, in the language
// given ("PT-BR" or any other code for English). Reads the stored rows; moves no view.
QByteArray RenderQuestionnaireHtml(TData& data, qlonglong surveyId, const QString& language,
                                   const QString& windowCaption);

struct PreviewResult
{
    QString path;
    bool written = false; // the page was rewritten
    bool exists = false;  // a page (new or older) is there to be shown
};

// Writes the page of the survey into `path`. When the file cannot be created: beep, the error
// "Error writing to file " + path, and an older page is left as it was.
PreviewResult WriteQuestionnaireHtml(TData& data, qlonglong surveyId, const QString& path);

// BuildHtmlPreview: the page of the current survey in the data folder, in the current language.
// The window shows result.path in its browser when result.exists. The current question and choice
// stay where they are.
PreviewResult BuildHtmlPreview(TData& data);

} // namespace quillon
