/*
 * Writes one survey's answers as a worksheet file in csv, xlsx, sav or dta form, for a date period
 * or for all answers. Options are taken in order: --spss, the shared results options, then the
 * data-opening options, after which any leftover word is a usage error. The command then checks
 * the output path against the database, reads the survey and its questions, and settles the
 * period. One of three writers produces the file while an optional progress bar is drawn. The line
 * printed on standard output counts respondents, or records for csv.
 */
#include "CliSupport.h"

#include "AppState.h"
#include "Errors.h"
#include "OutputFile.h"
#include "UDataModule.h"
#include "Worksheet.h"
#include "WorksheetCsv.h"
#include "WorksheetStat.h"

#include <QFileInfo>

namespace quillon {

namespace {

const char* kWorksheetUsage = "usage: quillon-cli worksheet --survey RECID (--from YYYY-MM-DD --to YYYY-MM-DD | --all) "
                              "[--spss] [--lang PT-BR|EN-US] --format csv|xlsx|sav|dta -o FILE\n";

} // namespace

int cmdWorksheet(QStringList args, QTextStream& out, QTextStream& err)
{
    // --spss is taken first so it is not left in args for the later checks.
    const bool spss = TakeFlag(args, QStringLiteral("--spss"));
    ResultsOptions o;
    if (!TakeResultsOptions(
            args, "worksheet",
            {QStringLiteral("csv"), QStringLiteral("xlsx"), QStringLiteral("sav"), QStringLiteral("dta")},
            kWorksheetUsage, &o, err))
        return 2;
    const qlonglong survey = o.survey;
    const QString& format = o.format;
    TData data;
    if (!OpenCliData(data, args, err))
        return 1;
    // Only here, after OpenCliData has taken the options it reads, can a leftover word be called
    // unexpected.
    if (!args.isEmpty()) {
        err << "quillon-cli: unexpected argument '" << args.first() << "'\n" << kWorksheetUsage;
        return 2;
    }
    // The absolute form is what CheckOutputPath compares, and it is the path named in every later
    // message.
    const QString path = QFileInfo(o.outFile).absoluteFilePath();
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
        // the data files of the statistics packages take many more variables than a spreadsheet row
        const bool statFile = format == QLatin1String("sav") || format == QLatin1String("dta");
        // Only csv and xlsx are limited by WorksheetTooWide, which is given the question count.
        if (!statFile && WorksheetTooWide(int(questions.size()))) {
            err << "quillon-cli: " << TooManyColumnsText() << "\n";
            return 1;
        }
        WorksheetRequest request;
        request.survey = survey;
        request.spss = spss;
        request.surveyName = name.toString();
        if (o.all) {
            // With --all, the period runs from the day of the first answer to the day of the last.
            // A survey with no answers at all is refused before any file is touched.
            const AnswerSpan span = ReadAnswerSpan(data.Conn, survey);
            if (span.count <= 0) {
                err << "quillon-cli: " << NoResponsesText() << "\n";
                return 1;
            }
            request.period = Period::wholeDays(span.first.date(), span.last.date());
        } else {
            request.period = Period::wholeDays(o.from, o.to);
        }
        // The bar lives until the function returns, so its destructor ends the progress line after
        // the writer has finished.
        CliProgress bar(err);
        WorksheetFeedback feedback;
        // without a bar the build is spared counting the answers for it
        if (bar.shown())
            feedback.progress = [&bar](qint64 done, qint64 total) { bar.show(done, total); };
        // Shared by the three writers, this names the period actually used, which under --all is
        // the span found above.
        auto noAnswers = [&] {
            err << "quillon-cli: survey " << survey << " has no answers imported from "
                << request.period.from.date().toString(Qt::ISODate) << " to "
                << request.period.to.date().toString(Qt::ISODate) << "; " << path << " was not written\n";
            return 1;
        };
        WorksheetOutcome outcome;
        qint64 lines = 0;
        // For sav, dta and xlsx, answers are checked first, so no file is made for an empty
        // period. csv writes first and decides from the row count afterwards.
        if (statFile) {
            if (!PeriodHasAnswers(data.Conn, request)) {
                return noAnswers();
            }
            outcome = WriteWorksheetStat(data.Conn, request, questions,
                                         format == QLatin1String("dta") ? StatFormat::Stata : StatFormat::Spss, path,
                                         feedback);
            lines = outcome.respondents;
        } else if (format == QLatin1String("xlsx")) {
            // no answers: nothing is written at all
            if (!PeriodHasAnswers(data.Conn, request)) {
                return noAnswers();
            }
            outcome = WriteWorksheetXlsx(data.Conn, request, questions, path, feedback);
            lines = outcome.rows;
        } else {
            // laid out straight from the answers: the table would be written and read back whole,
            // and on a server it is the one table of every user of the database
            outcome = WriteWorksheetCsv(data.Conn, request, questions, path, feedback);
            if (outcome.rows == 0) {
                return noAnswers();
            }
            lines = outcome.lines;
        }
        // csv reports outcome.lines as records, while the other formats report respondents or
        // rows.
        out << path << ": " << lines << (format == QLatin1String("csv") ? " records\n" : " respondents\n");
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace quillon
