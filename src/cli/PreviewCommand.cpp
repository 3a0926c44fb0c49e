/*
 * Writes the survey's questionnaire page as HTML to the -o/--output file, or to PreviewFilePath()
 * when none is given, and prints the path. The survey must exist, and --lang picks the page's
 * language.
 */
#include "CliSupport.h"

#include "AppState.h"
#include "Errors.h"
#include "HtmlPreview.h"
#include "UDataModule.h"

#include "OutputFile.h"

#include <QSaveFile>

namespace quillon {

namespace {

const char* kPreviewUsage = "usage: quillon-cli preview --survey RECID [--lang PT-BR|EN-US] [-o FILE]\n";

} // namespace

int cmdPreview(QStringList args, QTextStream& out, QTextStream& err)
{
    QString surveyText, outFile;
    // An option given as the last word, without its value, exits with 2.
    if (!TakeOption(args, {QStringLiteral("--survey")}, &surveyText) ||
        !TakeOption(args, {QStringLiteral("-o"), QStringLiteral("--output")}, &outFile)) {
        err << "quillon-cli: an option lacks its value\n" << kPreviewUsage;
        return 2;
    }
    bool ok = false;
    const qlonglong survey = surveyText.toLongLong(&ok);
    // Without --survey the text is empty, toLongLong fails and this usage error follows.
    if (!ok || survey <= 0) {
        err << "quillon-cli: preview needs --survey with a survey's RecId\n" << kPreviewUsage;
        return 2;
    }
    TData data;
    if (!OpenCliData(data, args, err))
        return 1;
    // The database is already open here, because OpenCliData has to take --lang before leftover
    // words can be judged.
    if (!args.isEmpty()) {
        err << "quillon-cli: unexpected argument '" << args.first() << "'\n" << kPreviewUsage;
        return 2;
    }
    try {
        if (!data.Conn.scalar(data.sql(Sql::SurveyById), {{QStringLiteral("RecId"), survey}}).isValid()) {
            err << "quillon-cli: there is no survey with RecId " << survey << "\n";
            return 1;
        }
        const QString path = outFile.isEmpty() ? PreviewFilePath() : outFile;
        // A non-empty result from CheckOutputPath stops the run only when the database is Access.
        if (const QString clash = CheckOutputPath(path, appState().DbDatabase);
            !clash.isEmpty() && appState().IsAccess) {
            err << "quillon-cli: " << clash << "\n";
            return 1;
        }
        const QByteArray page = RenderQuestionnaireHtml(data, survey, appState().AppLanguage, MainWindowCaption());
        // Written beside the target and renamed when whole: a failure leaves the old file as it was.
        QSaveFile f(path);
        // A short write counts as a failure as well; without commit() the target file is not
        // replaced.
        if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size() || !f.commit()) {
            err << "quillon-cli: Error writing to file " << path << ": " << f.errorString() << "\n";
            return 1;
        }
        out << path << "\n";
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace quillon
