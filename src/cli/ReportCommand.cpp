#include "CliSupport.h"

#include "AppState.h"
#include "Errors.h"
#include "HtmlPreview.h"
#include "OutputFile.h"
#include "Report.h"
#include "UDataModule.h"

#include <QSaveFile>

namespace quillon {

namespace {

const char* kReportUsage =
    "usage: quillon-cli report --survey RECID (--from YYYY-MM-DD --to YYYY-MM-DD | --all) [--lang PT-BR|EN-US]\n"
    "                          --format txt|rtf|csv -o FILE\n";

} // namespace

int cmdReport(QStringList args, QTextStream& out, QTextStream& err)
{
    ResultsOptions o;
    if (!TakeResultsOptions(args, "report", {QStringLiteral("txt"), QStringLiteral("rtf"), QStringLiteral("csv")},
                            kReportUsage, &o, err))
        return 2;
    const qlonglong survey = o.survey;
    const QString& format = o.format;
    const QString& outFile = o.outFile;
    TData data;
    if (!OpenCliData(data, args, err))
        return 1;
    if (!args.isEmpty()) {
        err << "quillon-cli: unexpected argument '" << args.first() << "'\n" << kReportUsage;
        return 2;
    }
    const QString language = appState().AppLanguage;
    try {
        if (!data.Conn.scalar(data.sql(Sql::SurveyById), {{QStringLiteral("RecId"), survey}}).isValid()) {
            err << "quillon-cli: there is no survey with RecId " << survey << "\n";
            return 1;
        }
        const QString clash = CheckOutputPath(outFile, appState().DbDatabase);
        if (!clash.isEmpty()) {
            err << "quillon-cli: " << clash << "\n";
            return 1;
        }
        QSqlQuery q = data.Conn.query(data.sql(Sql::QuestionSequenceStats), {{QStringLiteral("Survey"), survey}});
        if (!q.next() || q.value(1).toLongLong() < 1) {
            err << "quillon-cli: survey " << survey << " has no questions\n";
            return 1;
        }
        Period period = Period::wholeDays(o.from, o.to);
        if (o.all) {
            const std::optional<Period> whole = SurveyAnswersPeriod(data.Conn, survey);
            if (!whole) {
                err << "quillon-cli: " << NoResponsesForSurveyText(language) << "\n";
                return 1;
            }
            // what a run after "ALL" covers: the whole days of the first and the last import
            period = Period::wholeDays(whole->from.date(), whole->to.date());
        }
        ReportFigures figures;
        {
            CliProgress progress(err);
            figures = CollectReportFigures(data.Conn, survey, period, [&](qint64 rows) { progress.show(rows); });
        }
        if (figures.respondents < 1) {
            err << "quillon-cli: " << NoResponsesInPeriodText(language) << "\n";
            return 1;
        }
        const QString caption = MainWindowCaption();
        QByteArray bytes;
        if (format == QLatin1String("csv"))
            bytes = ReportCsv(figures, caption, language);
        else if (format == QLatin1String("rtf"))
            bytes = ReportRtf(BuildReportText(figures, caption, language).lines());
        else
            bytes = ReportPlainText(BuildReportText(figures, caption, language).lines());
        QSaveFile file(outFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            const QString why = file.errorString();
            file.cancelWriting();
            err << "quillon-cli: "
                << (language == QLatin1String("PT-BR") ? "Erro escrevendo o arquivo" : "Error writing to file") << " "
                << outFile << ": " << why << "\n";
            return 1;
        }
        out << outFile << "\n";
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace quillon
