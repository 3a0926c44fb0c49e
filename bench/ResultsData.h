#pragma once

#include <QDate>

namespace quillon {

class Database;

// The shape of a generated results database: one survey of `questions` questions whose form types
// cycle through all ten kinds, answered by `respondents` respondents imported over `days` days.
// Questions mostly take one answer row each, so respondents x questions is about the number of
// answer rows (100k x 50 gives some 5M), the size the results code is measured on.
struct ResultsDataShape
{
    int respondents = 100000;
    int questions = 50;
    int days = 30;
    QDate lastDay = QDate(2026, 6, 30);
    quint32 seed = 4242;
};

struct ResultsDataSummary
{
    int surveyId = 0;
    qint64 responses = 0;
    qint64 complements = 0;
    QDate firstDay;
    QDate lastDay;
};

// Adds one generated survey with its answers to the open database, in one transaction. Respondent
// numbers continue after the largest one stored. Repeatable for the same shape.
ResultsDataSummary GenerateResultsData(Database& db, const ResultsDataShape& shape);

// The survey generated for this shape before (found by its name), or a new one; says on stdout
// when it generates, since that takes minutes at full size.
qint64 FindOrGenerateResultsData(Database& db, const ResultsDataShape& shape);

} // namespace quillon
