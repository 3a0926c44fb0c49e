#pragma once

#include "Report.h"

#include <QList>
#include <QString>

namespace quillon {

// One bar of a chart: a choice and its share of the respondents.
struct ReportChartBar
{
    QString label;
    qint64 count = 0;
    double percent = 0; // rounded to tenths as the report's text shows it
};

// What a bar chart of a choice question shows, in the report's language and order.
struct ReportChart
{
    int sequence = 0;
    QString fileStem; // "Q03": the name of the chart's files
    QString title;    // "3) Summary"
    QString categoryTitle;
    QString valueTitle;
    QList<ReportChartBar> bars;
};

// Whether a form type's block is one of choices (single or multiple choice): those get a chart.
bool IsChoiceQuestion(int formType);

// One chart per choice question of the report, in the report's order; each bar is a choice, in the
// order of the report's lines, with the share the report gives it.
QList<ReportChart> BuildReportCharts(const ReportFigures& figures, const QString& language);

} // namespace quillon
