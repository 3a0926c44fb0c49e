#pragma once

#include <QDate>

namespace quillon {

class TData;

struct DemoSummary
{
    int surveyId = 0;
    int questions = 0;
    int choices = 0;
    int conditionals = 0;
    int operators = 0;
    qint64 responses = 0;
    qint64 complements = 0;
};

// Adds a sample survey in the current language (one question of each of the ten form types,
// choices, two jump rules, introduction and closing), two operators, and the answers of
// `respondents` synthetic respondents imported over `days` days ending on `lastDay`. The data is
// random but repeatable (a fixed seed), and stored in one transaction.
DemoSummary FillDemoData(TData& data, int respondents, int days, const QDate& lastDay);

} // namespace quillon
