#pragma once

#include "Worksheet.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

namespace quillon {

class Database;

// The statistics packages' data files the worksheet is written as.
enum class StatFormat
{
    Spss,  // .sav
    Stata, // .dta (format 118, Stata 14 and later)
};

// One variable of the file: the respondent, the import time, then the questions' in sequence order.
struct StatVariable
{
    enum class Kind
    {
        Respondent,
        Sync,
        Choice, // a single-choice question: the chosen choice's sequence, labelled with its text
        Chosen, // one choice of a multiple-choice question: 1 chosen, 0 not chosen
        Number, // a free number, or the answer to one item of a ratings or numbers question
        Date,   // dd/mm/yyyy as the device takes it
        Time,   // hh:mm as the device takes it
        Text,
    };
    Kind kind = Kind::Text;
    QByteArray name;
    QString label;
    int sequence = -1;                      // the question's
    int choiceSequence = -1;                // Chosen and the items' Number: the choice's
    int width = 0;                          // Text: bytes
    QList<QPair<int, QString>> valueLabels; // Choice: sequence -> text
};

// The variables of the survey's file in `format`: names made from the questions' summaries
// (unique, valid for the format), the question texts as labels, the choices as value labels.
QList<StatVariable> WorksheetStatLayout(const Database& db, const WorksheetRequest& request,
                                        const QList<WorksheetQuestion>& questions, StatFormat format);

// A valid variable name made of `text` for a format whose names take at most `limit` characters:
// ASCII letters, digits and "_", beginning with a letter (`fallback` stands in front otherwise, or
// alone when nothing of `text` is left), unique among `taken` ignoring letter case (with _2, _3 ...
// on a clash), which it joins.
QByteArray StatVariableName(const QString& text, const QString& fallback, int limit, QSet<QByteArray>* taken);
// The longest name `format` takes.
int StatNameLimit(StatFormat format);

// Writes the worksheet of `request` as an SPSS or Stata data file with one case per respondent,
// through ReadStat, in one pass over the answers; memory does not grow with the respondents. A
// value that does not read as its variable's type is left missing. The file appears complete or
// not at all (nothing is left after a stop or an error). Raises QuillonError naming the file.
WorksheetOutcome WriteWorksheetStat(const Database& db, const WorksheetRequest& request,
                                    const QList<WorksheetQuestion>& questions, StatFormat format, const QString& path,
                                    const WorksheetFeedback& feedback = {});

// "Done! N respondents exported." in the program's language.
QString StatDoneText(qint64 respondents);

} // namespace quillon
