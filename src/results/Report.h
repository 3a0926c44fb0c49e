#pragma once

#include "Period.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace quillon {

class Database;

// How a question's block is laid out, by form type: one row per choice (1-3), one row per answer of
// each item (4, 5), one row per distinct free answer (every other code).
enum class ReportGroup
{
    A,
    B,
    C
};
ReportGroup GroupOfFormType(int formType);

// One row of a question's answers grouped by choice and answer, in the order the engine groups them.
struct ReportAnswerRow
{
    qint64 choice = 0;
    bool answerNull = true;
    QString answer;
    qint64 count = 0;
};

struct ReportComplementRow
{
    QString answer;
    qint64 count = 0;
};

struct ReportChoice
{
    qint64 id = 0;
    QString text;
};

struct ReportQuestion
{
    qint64 id = 0;
    int sequence = 0;
    QString summary;
    int formType = 0;
    QString formTypeName; // in the language of the form-type catalogue
    QList<ReportChoice> choices;
    QList<ReportAnswerRow> rows;
    QList<ReportComplementRow> complements;
};

// Everything the report, its text and its CSV are made of, for one survey and one period.
struct ReportFigures
{
    qint64 surveyId = 0;
    QString surveyName;
    QString comments;
    Period period;
    qint64 respondents = 0;
    QList<ReportQuestion> questions;
};

// Called every few thousand answers read, with the number read so far.
using ReportProgress = std::function<void(qint64 rowsRead)>;

// Reads the figures in one pass over the period's answers of the survey and one over its
// complements. When nobody answered in the period, respondents is 0 and no question is read.
ReportFigures CollectReportFigures(const Database& db, qint64 surveyId, const Period& period,
                                   const ReportProgress& progress = {});

// The local file's answers are handed to its two reading cores a stretch of `rows` rows at a time
// (zero: the default length). The tests make it short, so that each core reads many stretches.
void SetReportLocalStretch(qint64 rows);

// A server's answers are read a stretch of `rows` rows of the table at a time (zero: the default).
// The tests make it small, so that a report's answers span several stretches.
void SetReportServerStretch(qint64 rows);

// The first and last import time of the survey's answers, as stored (what "ALL" sets); nothing
// when the survey has no answers.
std::optional<Period> SurveyAnswersPeriod(const Database& db, qint64 surveyId);

// The report as text: the header lines (the first one is the title) and one block of lines per
// question. The window lets events run between blocks. Shares have the language's decimal
// separator; a line break inside a text shows as " / ", so every row is one line; columns are
// padded by characters (code points).
struct ReportText
{
    QStringList header;
    QList<QStringList> blocks;
    QStringList lines() const;
};
ReportText BuildReportText(const ReportFigures& figures, const QString& windowCaption, const QString& language);

// The title line: the window's caption, " - " and the survey's name without surrounding blanks (a
// line break in it shown as " / ").
QString ReportTitle(const QString& windowCaption, const QString& surveyName);

// The plain-text export of shown lines: UTF-8, every line ended by CR LF.
QByteArray ReportPlainText(const QStringList& lines);
// The same of a whole report, as ReportPlainText(BuildReportText(...).lines()) gives it.
QByteArray ReportPlainText(const ReportFigures& figures, const QString& windowCaption, const QString& language);
// The RTF export of shown lines: the first line (the title) bold in 10 points, the others in
// Courier New 8 points; anything beyond ASCII as \u escapes followed by the code page 1252 byte
// (or "?" where that code page has none); a line break inside a line as \line.
QByteArray ReportRtf(const QStringList& lines);
// The CSV file of the figures: ";" between fields, texts quoted (quotes doubled), shares as
// fractions of 1 to 15 significant digits, never in exponent form, with the language's decimal
// separator.
QByteArray ReportCsv(const ReportFigures& figures, const QString& windowCaption, const QString& language);

// The warnings of a run, in the language given.
QString NoResponsesInPeriodText(const QString& language);
QString NoResponsesForSurveyText(const QString& language);

} // namespace quillon
