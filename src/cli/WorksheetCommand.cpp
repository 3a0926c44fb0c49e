#include "CliSupport.h"

#include "AppState.h"
#include "Errors.h"
#include "OutputFile.h"
#include "UDataModule.h"
#include "Worksheet.h"
#include "WorksheetCsv.h"

#include <QFileInfo>
#include <unistd.h>

namespace quillon {

namespace {

const char* kWorksheetUsage = "usage: quillon-cli worksheet --survey RECID (--from YYYY-MM-DD --to YYYY-MM-DD | --all) "
                              "[--spss] [--lang PT-BR|EN-US] --format csv|xlsx -o FILE\n";

// A bar on standard error while it is a terminal; nothing otherwise.
class ProgressBar
{
public:
    explicit ProgressBar(QTextStream& err) : m_err(err), m_shown(isatty(STDERR_FILENO) == 1) {}
    ~ProgressBar()
    {
        if (m_shown && m_drawn >= 0)
            m_err << "\n" << Qt::flush;
    }
    bool shown() const { return m_shown; }
    void show(qint64 done, qint64 total)
    {
        if (!m_shown || total <= 0)
            return;
        const int percent = int(done * 100 / total);
        if (percent == m_drawn)
            return;
        m_drawn = percent;
        const int filled = percent * 40 / 100;
        m_err << "\r[" << QString(filled, QLatin1Char('#')) << QString(40 - filled, QLatin1Char(' ')) << "] " << percent
              << "%" << Qt::flush;
    }

private:
    QTextStream& m_err;
    bool m_shown;
    int m_drawn = -1;
};

} // namespace

int cmdWorksheet(QStringList args, QTextStream& out, QTextStream& err)
{
    QString surveyText, fromText, toText, format, outFile;
    if (!TakeOption(args, {QStringLiteral("--survey")}, &surveyText) ||
        !TakeOption(args, {QStringLiteral("--from")}, &fromText) ||
        !TakeOption(args, {QStringLiteral("--to")}, &toText) ||
        !TakeOption(args, {QStringLiteral("--format")}, &format) ||
        !TakeOption(args, {QStringLiteral("-o"), QStringLiteral("--output")}, &outFile)) {
        err << "quillon-cli: an option lacks its value\n" << kWorksheetUsage;
        return 2;
    }
    const bool all = TakeFlag(args, QStringLiteral("--all"));
    const bool spss = TakeFlag(args, QStringLiteral("--spss"));
    bool ok = false;
    const qlonglong survey = surveyText.toLongLong(&ok);
    if (!ok || survey <= 0) {
        err << "quillon-cli: worksheet needs --survey with a survey's RecId\n" << kWorksheetUsage;
        return 2;
    }
    const QDate from = QDate::fromString(fromText, Qt::ISODate);
    const QDate to = QDate::fromString(toText, Qt::ISODate);
    if (all == (!fromText.isEmpty() || !toText.isEmpty()) || (!all && (!from.isValid() || !to.isValid()))) {
        err << "quillon-cli: give either --from and --to as YYYY-MM-DD, or --all\n" << kWorksheetUsage;
        return 2;
    }
    if (!all && from > to) {
        err << "quillon-cli: --from " << fromText << " comes after --to " << toText << "\n";
        return 2;
    }
    if (format != QLatin1String("csv") && format != QLatin1String("xlsx")) {
        err << "quillon-cli: --format needs csv or xlsx\n" << kWorksheetUsage;
        return 2;
    }
    if (outFile.isEmpty()) {
        err << "quillon-cli: worksheet needs -o FILE\n" << kWorksheetUsage;
        return 2;
    }
    TData data;
    if (!OpenCliData(data, args, err))
        return 1;
    if (!args.isEmpty()) {
        err << "quillon-cli: unexpected argument '" << args.first() << "'\n" << kWorksheetUsage;
        return 2;
    }
    const QString path = QFileInfo(outFile).absoluteFilePath();
    const QString clash = CheckOutputPath(path, appState().DbDatabase);
    if (!clash.isEmpty()) {
        err << "quillon-cli: " << clash << "\n";
        return 1;
    }
    try {
        const QVariant name = data.Conn.scalar(QStringLiteral("SELECT Name FROM Surveys WHERE RecId = :RecId"),
                                               {{QStringLiteral("RecId"), survey}});
        if (!data.Conn.scalar(data.sql(Sql::SurveyById), {{QStringLiteral("RecId"), survey}}).isValid()) {
            err << "quillon-cli: there is no survey with RecId " << survey << "\n";
            return 1;
        }
        const QList<WorksheetQuestion> questions = ReadWorksheetQuestions(data.Conn, survey);
        if (questions.isEmpty()) {
            err << "quillon-cli: survey " << survey << " has no questions; there is no worksheet to write\n";
            return 1;
        }
        if (WorksheetTooWide(int(questions.size()))) {
            err << "quillon-cli: " << TooManyColumnsText() << "\n";
            return 1;
        }
        WorksheetRequest request;
        request.survey = survey;
        request.spss = spss;
        request.surveyName = name.toString();
        if (all) {
            const AnswerSpan span = ReadAnswerSpan(data.Conn, survey);
            if (span.count <= 0) {
                err << "quillon-cli: " << NoResponsesText() << "\n";
                return 1;
            }
            request.period = Period::wholeDays(span.first.date(), span.last.date());
        } else {
            request.period = Period::wholeDays(from, to);
        }
        ProgressBar bar(err);
        WorksheetFeedback feedback;
        // without a bar the build is spared counting the answers for it
        if (bar.shown())
            feedback.progress = [&bar](qint64 done, qint64 total) { bar.show(done, total); };
        WorksheetOutcome outcome;
        qint64 lines = 0;
        if (format == QLatin1String("xlsx")) {
            // no answers: nothing is written at all
            if (ReadAnswerCountOfPeriod(data.Conn, request) == 0) {
                err << "quillon-cli: survey " << survey << " has no answers imported from "
                    << request.period.from.date().toString(Qt::ISODate) << " to "
                    << request.period.to.date().toString(Qt::ISODate) << "; " << path << " was not written\n";
                return 1;
            }
            outcome = WriteWorksheetXlsx(data.Conn, request, questions, path, feedback);
            lines = outcome.rows;
        } else {
            outcome = BuildWorksheetTable(data.Conn, request, questions, feedback);
            if (outcome.rows == 0) {
                err << "quillon-cli: survey " << survey << " has no answers imported from "
                    << request.period.from.date().toString(Qt::ISODate) << " to "
                    << request.period.to.date().toString(Qt::ISODate) << "; " << path << " was not written\n";
                return 1;
            }
            data.TWorksheet.setDisplayLabels(WorksheetDisplayLabels(questions));
            data.TWorksheet.close();
            data.TWorksheet.open();
            lines = ExportWorksheetCsv(data.Conn, data.TWorksheet.columns(), spss, path);
        }
        out << path << ": " << lines << (format == QLatin1String("xlsx") ? " respondents\n" : " records\n");
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace quillon
