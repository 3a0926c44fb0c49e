/*
 * Writes a survey's frequency report for a period of import days as txt, rtf, csv or pdf, and
 * optionally writes its charts as files. CliDrawsCharts runs on the raw command line before the
 * commands, so the program can load the drawing module. cmdReport only uses a module that is
 * already loaded. The steps are: options, data, checks on the survey, output path and questions,
 * then figures collected with progress, then the writing.
 */
#include "CliSupport.h"

#include "AppState.h"
#include "Errors.h"
#include "HtmlPreview.h"
#include "OutputFile.h"
#include "Report.h"
#include "CliDrawing.h"
#include "ReportCharts.h"
#include "UDataModule.h"

#include <QSaveFile>

namespace quillon {

namespace {

const char* kReportUsage =
    "usage: quillon-cli report --survey RECID (--from YYYY-MM-DD --to YYYY-MM-DD | --all) [--lang PT-BR|EN-US]\n"
    "                          --format txt|rtf|csv|pdf -o FILE [--charts DIR]\n";

} // namespace

bool CliDrawsCharts(int argc, char** argv)
{
    // Looks only at a run whose first word is report. "report --format pdf" and "report --format
    // csv --charts out" give true, while "--format=pdf" gives false. This test must agree with
    // `draws` in cmdReport, or that run stops with 1.
    if (argc < 2 || qstrcmp(argv[1], "report") != 0)
        return false;
    for (int i = 2; i < argc; ++i) {
        if (qstrcmp(argv[i], "--charts") == 0)
            return true;
        if (qstrcmp(argv[i], "--format") == 0 && i + 1 < argc && qstrcmp(argv[i + 1], "pdf") == 0)
            return true;
    }
    return false;
}

int cmdReport(QStringList args, QTextStream& out, QTextStream& err)
{
    QString chartsDir;
    // A --charts without a folder exits with 2.
    if (!TakeOption(args, {QStringLiteral("--charts")}, &chartsDir)) {
        err << "quillon-cli: --charts needs a folder\n" << kReportUsage;
        return 2;
    }
    ResultsOptions o;
    if (!TakeResultsOptions(
            args, "report",
            {QStringLiteral("txt"), QStringLiteral("rtf"), QStringLiteral("csv"), QStringLiteral("pdf")}, kReportUsage,
            &o, err))
        return 2;
    const bool draws = o.format == QLatin1String("pdf") || !chartsDir.isEmpty();
    const CliDrawing* drawing = CliDrawingLoaded();
    // CliDrawingLoaded never loads the module, so drawing without it is a stop with exit 1.
    if (draws && !drawing) {
        err << "quillon-cli: charts are drawn only when the program starts as a report with --format pdf or "
               "--charts\n";
        return 1;
    }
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
        // Unlike preview, any clash with the database stops the report.
        const QString clash = CheckOutputPath(outFile, appState().DbDatabase);
        if (!clash.isEmpty()) {
            err << "quillon-cli: " << clash << "\n";
            return 1;
        }
        QSqlQuery q = data.Conn.query(data.sql(Sql::QuestionSequenceStats), {{QStringLiteral("Survey"), survey}});
        // No row, or a second column below 1, is reported as a survey with no questions.
        if (!q.next() || q.value(1).toLongLong() < 1) {
            err << "quillon-cli: survey " << survey << " has no questions\n";
            return 1;
        }
        Period period = Period::wholeDays(o.from, o.to);
        // With --all, the from/to dates are replaced by the days of the survey's first and last
        // import.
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
            // Kept in its own block so the progress object is destroyed before any later output on
            // err.
            CliProgress progress(err);
            figures = CollectReportFigures(data.Conn, survey, period, [&](qint64 rows) { progress.show(rows); });
        }
        // An empty period is a failure with exit 1, and nothing is written.
        if (figures.respondents < 1) {
            err << "quillon-cli: " << NoResponsesInPeriodText(language) << "\n";
            return 1;
        }
        const QString caption = MainWindowCaption();
        // Charts are built only when something draws them; otherwise the list stays empty.
        const QList<ReportChart> charts = draws ? BuildReportCharts(figures, language) : QList<ReportChart>();
        if (format == QLatin1String("pdf")) {
            QString why;
            if (!drawing->writePdf(BuildReportText(figures, caption, language), charts,
                                   ReportTitle(caption, figures.surveyName), outFile, &why)) {
                err << "quillon-cli: "
                    << (language == QLatin1String("PT-BR") ? "Erro escrevendo o arquivo" : "Error writing to file")
                    << " " << outFile << ": " << why << "\n";
                return 1;
            }
            out << outFile << "\n";
        }
        // Chart files are written after the PDF, so a failure here returns 1 with the PDF already
        // written.
        if (!chartsDir.isEmpty()) {
            QString why;
            if (!drawing->writeChartFiles(charts, chartsDir, &why)) {
                err << "quillon-cli: "
                    << (language == QLatin1String("PT-BR") ? "Erro escrevendo o arquivo" : "Error writing to file")
                    << " " << why << "\n";
                return 1;
            }
        }
        // The PDF path ends here; the chart count is printed only when --charts was given.
        if (format == QLatin1String("pdf")) {
            if (!chartsDir.isEmpty())
                out << chartsDir << ": " << charts.size()
                    << (language == QLatin1String("PT-BR") ? " gráficos\n" : " charts\n");
            return 0;
        }
        QByteArray bytes;
        // txt is the remaining format that TakeResultsOptions accepts, so it takes the else
        // branch.
        if (format == QLatin1String("csv"))
            bytes = ReportCsv(figures, caption, language);
        else if (format == QLatin1String("rtf"))
            bytes = ReportRtf(BuildReportText(figures, caption, language).lines());
        else
            bytes = ReportPlainText(figures, caption, language);
        QSaveFile file(outFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            const QString why = file.errorString();
            // On failure the pending write is cancelled, so the existing target is left as it was.
            file.cancelWriting();
            err << "quillon-cli: "
                << (language == QLatin1String("PT-BR") ? "Erro escrevendo o arquivo" : "Error writing to file") << " "
                << outFile << ": " << why << "\n";
            return 1;
        }
        out << outFile << "\n";
        if (!chartsDir.isEmpty())
            out << chartsDir << ": " << charts.size()
                << (language == QLatin1String("PT-BR") ? " gráficos\n" : " charts\n");
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace quillon
