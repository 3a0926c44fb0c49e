#include "CliSupport.h"

#include "AppState.h"
#include "Errors.h"
#include "HtmlPreview.h"
#include "OutputFile.h"
#include "Report.h"
#include "UDataModule.h"

#include <QSaveFile>
#include <cstdio>
#include <unistd.h>

namespace quillon {

namespace {

const char* kReportUsage =
    "usage: quillon-cli report --survey RECID (--from YYYY-MM-DD --to YYYY-MM-DD | --all) [--lang PT-BR|EN-US]\n"
    "                          --format txt|rtf|csv -o FILE\n";

QDate isoDate(const QString& text)
{
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

// Answers read so far, redrawn in place; only where a person watches the terminal.
class ProgressLine
{
public:
    explicit ProgressLine(QTextStream& err) : m_err(err), m_on(isatty(fileno(stderr)) == 1) {}
    ~ProgressLine()
    {
        if (m_on && m_shown) {
            m_err << "\n";
            m_err.flush();
        }
    }
    void show(qint64 rows)
    {
        if (!m_on)
            return;
        static const char spin[] = "|/-\\";
        m_err << "\r" << spin[m_turn++ % 4] << " reading answers: " << rows;
        m_err.flush();
        m_shown = true;
    }

private:
    QTextStream& m_err;
    bool m_on;
    bool m_shown = false;
    int m_turn = 0;
};

} // namespace

int cmdReport(QStringList args, QTextStream& out, QTextStream& err)
{
    QString surveyText, fromText, toText, format, outFile;
    if (!TakeOption(args, {QStringLiteral("--survey")}, &surveyText) ||
        !TakeOption(args, {QStringLiteral("--from")}, &fromText) ||
        !TakeOption(args, {QStringLiteral("--to")}, &toText) ||
        !TakeOption(args, {QStringLiteral("--format")}, &format) ||
        !TakeOption(args, {QStringLiteral("-o"), QStringLiteral("--output")}, &outFile)) {
        err << "quillon-cli: an option lacks its value\n" << kReportUsage;
        return 2;
    }
    const bool all = TakeFlag(args, QStringLiteral("--all"));
    bool ok = false;
    const qlonglong survey = surveyText.toLongLong(&ok);
    if (!ok || survey <= 0) {
        err << "quillon-cli: report needs --survey with a survey's RecId\n" << kReportUsage;
        return 2;
    }
    const QDate from = isoDate(fromText), to = isoDate(toText);
    if (all == (!fromText.isEmpty() || !toText.isEmpty())) {
        err << "quillon-cli: give either --from and --to or --all\n" << kReportUsage;
        return 2;
    }
    if (!all && (!from.isValid() || !to.isValid())) {
        err << "quillon-cli: --from and --to need dates as YYYY-MM-DD\n" << kReportUsage;
        return 2;
    }
    if (!all && from > to) {
        err << "quillon-cli: --from " << fromText << " is after --to " << toText << "\n";
        return 2;
    }
    if (format != QLatin1String("txt") && format != QLatin1String("rtf") && format != QLatin1String("csv")) {
        err << "quillon-cli: --format needs txt, rtf or csv\n" << kReportUsage;
        return 2;
    }
    if (outFile.isEmpty()) {
        err << "quillon-cli: report needs -o FILE\n" << kReportUsage;
        return 2;
    }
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
        Period period = Period::wholeDays(from, to);
        if (all) {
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
            ProgressLine progress(err);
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
