#include "ReportCharts.h"

#include <QHash>

namespace quillon {

namespace {

QString byLanguage(const QString& language, const char* pt, const char* en)
{
    return QString::fromUtf8(language == QLatin1String("PT-BR") ? pt : en);
}

// count x 100 / respondents in tenths, rounded half up on the exact fraction as the report does
double percentOf(qint64 count, qint64 respondents)
{
    if (respondents <= 0)
        return 0;
    return double((count * 2000 + respondents) / (2 * respondents)) / 10.0;
}

} // namespace

bool IsChoiceQuestion(int formType)
{
    return GroupOfFormType(formType) == ReportGroup::A;
}

QList<ReportChart> BuildReportCharts(const ReportFigures& f, const QString& language)
{
    QList<ReportChart> charts;
    for (const ReportQuestion& q : f.questions) {
        if (!IsChoiceQuestion(q.formType))
            continue;
        ReportChart c;
        c.sequence = q.sequence;
        c.fileStem = QStringLiteral("Q%1").arg(q.sequence, 2, 10, QLatin1Char('0'));
        c.title = QString::number(q.sequence) + QStringLiteral(") ") + q.summary;
        c.categoryTitle = byLanguage(language, "Opção", "Choice");
        c.valueTitle = byLanguage(language, "Part. (%)", "Part (%)");
        // a choice's line shows the count of its first row in the grouped answers
        QHash<qint64, qint64> counts;
        for (int i = q.rows.size() - 1; i >= 0; --i)
            counts.insert(q.rows[i].choice, q.rows[i].count);
        for (const ReportChoice& choice : q.choices) {
            const qint64 n = counts.value(choice.id, 0);
            c.bars.append({choice.text, n, percentOf(n, f.respondents)});
        }
        charts.append(c);
    }
    return charts;
}

} // namespace quillon
