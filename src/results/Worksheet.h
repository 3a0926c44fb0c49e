#pragma once

#include "Period.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

namespace quillon {

class Database;

// A question as the worksheet places it: column "Q" + sequence, titled with its summary.
struct WorksheetQuestion
{
    int sequence = 0;
    QString summary;
    int formType = 0;
};

// The survey's questions in sequence order.
QList<WorksheetQuestion> ReadWorksheetQuestions(const Database& db, qlonglong survey);
// A spreadsheet row holds the respondent, one column per question and the import time: 255 at most.
constexpr int kWorksheetMaxColumns = 255;
inline bool WorksheetTooWide(int questions)
{
    return questions + 2 > kWorksheetMaxColumns;
}
// Form types 2, 4 and 5 can give one respondent several answers to one question.
bool HasSeveralAnswerQuestions(const QList<WorksheetQuestion>& questions);
// Titles of the question columns of the table: "Q7" -> the summary of question 7.
QMap<QString, QString> WorksheetDisplayLabels(const QList<WorksheetQuestion>& questions);

struct WorksheetRequest
{
    qlonglong survey = 0;
    Period period;
    bool spss = false;  // choice questions as choice numbers, several answers in one cell with ";"
    QString surveyName; // the spreadsheet's title
    QString language;   // the spreadsheet's headings; empty = the program's language
};

// What a long build tells the caller and asks of it: called once per respondent.
struct WorksheetFeedback
{
    std::function<void(qint64 done, qint64 total)> progress; // answer rows done of all
    std::function<bool()> stopRequested;
};

struct WorksheetOutcome
{
    qint64 answers = 0;     // answer rows of the period read
    qint64 respondents = 0; // respondents written
    qint64 rows = 0;        // rows written (the table may hold several per respondent)
    qint64 lines = 0;       // data lines of a CSV file
    bool stopped = false;
};

// The survey's answers as the "ALL" button sees them: how many, the first and last import time.
struct AnswerSpan
{
    qint64 count = 0;
    QDateTime first;
    QDateTime last;
};
AnswerSpan ReadAnswerSpan(const Database& db, qlonglong survey);
// "No responses found for selected survey!" in the program's language.
QString NoResponsesText();
// The error of a survey with more questions than a worksheet row can hold.
QString TooManyColumnsText();

// Whether the survey has any answer imported in the request's period: the first one found answers.
bool PeriodHasAnswers(const Database& db, const WorksheetRequest& request);

// Drops the table `Worksheet` when there is one, whatever its letter case.
void DropWorksheetTable(Database& db);

// On a server the answers are read a stretch of rows at a time: `storedRows` rows of the table in
// storage order, or `respondents` respondent numbers when the stored order does not follow the
// respondents. Zero keeps the default. The tests make them small, so that respondents straddle them.
void SetWorksheetServerRanges(qint64 storedRows, qint64 respondents);

// On the local file two connections read alternate stretches of `rows` rows of the table (zero:
// the default), which the tests make small for the same reason.
void SetWorksheetLocalStretch(qint64 rows);

// Builds the table `Worksheet`: one row per respondent (more where one question was answered
// several times without the SPSS coding), cells exactly as the cell-by-cell statements would leave
// them, in one pass over the answers in respondent order; rows are inserted in one transaction. A
// stop rolls the rows back and leaves the table empty. Errors raise QuillonError; the table is then
// left empty too.
WorksheetOutcome BuildWorksheetTable(Database& db, const WorksheetRequest& request,
                                     const QList<WorksheetQuestion>& questions, const WorksheetFeedback& feedback = {});

// Writes the CSV file that ExportWorksheetCsv writes of the table BuildWorksheetTable builds, byte
// for byte, laid out straight from the answers without the table, which other users of a server
// may be building meanwhile. Nothing is written when the period has no answers or after a stop.
// The file appears complete or not at all.
WorksheetOutcome WriteWorksheetCsv(const Database& db, const WorksheetRequest& request,
                                   const QList<WorksheetQuestion>& questions, const QString& path,
                                   const WorksheetFeedback& feedback = {});

// Writes the spreadsheet (.xlsx) with one row per respondent: headings, respondent numbers,
// answers, the import time of the respondent's first answer as a real date. After a stop the file
// keeps the rows written until then. The file appears complete or not at all.
WorksheetOutcome WriteWorksheetXlsx(const Database& db, const WorksheetRequest& request,
                                    const QList<WorksheetQuestion>& questions, const QString& path,
                                    const WorksheetFeedback& feedback = {});

// One answer of a respondent as the worksheet reads it. The texts point into the pass's own
// memory and stay valid only during the call that receives them.
struct WorksheetAnswer
{
    int sequence = -1; // the question's sequence
    int formType = 0;
    int choiceSequence = -1; // -1: no choice, or one that no longer exists
    QByteArray choiceText;   // null: no choice
    QByteArray answer;       // null = NULL
};

// A respondent's answers to the survey's questions in the worksheet's order, and the import time
// of the first of them (as stored on the local file, as a date-time on a server).
struct WorksheetRespondent
{
    qint64 number = 0;
    const WorksheetAnswer* answers = nullptr;
    qsizetype count = 0;
    QByteArray syncStored;
    QDateTime sync;
};

// The pass that the worksheet's outputs are made from, for outputs of their own: reads the
// period's answers once, in respondent order, and calls `respondent` for each one (false: stop).
// `begin` is called before the first respondent and again when the answers turn out not to be
// stored in respondent order and are read again from the start. Memory stays the same however
// many respondents there are.
WorksheetOutcome ForEachWorksheetRespondent(const Database& db, const WorksheetRequest& request,
                                            const std::function<void()>& begin,
                                            const std::function<bool(const WorksheetRespondent&)>& respondent,
                                            const WorksheetFeedback& feedback = {});

} // namespace quillon
