/*
 * Runs the upload, download and import commands without a window, printing the synchronisation log
 * to standard output and a one-line reason to standard error. Each command first refuses words it
 * does not take and opens the data through OpenCliData. It then either runs runExchange or imports
 * files already waiting in the sync folder. Exit codes follow one scheme: 2 for a usage error, 1
 * for a failure of data, credentials, reachability or the exchange, and 0 otherwise. A
 * QuillonError that reaches a command is printed on standard error rather than passed on.
 */
#include "CliSupport.h"

#include "AppState.h"
#include "Errors.h"
#include "Folders.h"
#include "Reachability.h"
#include "SyncLog.h"
#include "Synchronizer.h"
#include "UDataModule.h"

#include <QFileInfo>

namespace quillon {

namespace {

const char* kSyncUsage = "usage: quillon-cli upload --survey RECID [--lang PT-BR|EN-US]\n"
                         "       quillon-cli download [--lang PT-BR|EN-US]\n"
                         "       quillon-cli import [--lang PT-BR|EN-US]\n";

enum class Direction
{
    Upload,
    Download
};

// Builds the failure line in the current language, with the failure count put into the %1
// placeholder.
QString incomplete(int failures)
{
    return tr2(QStringLiteral("a sincronização não se completou (%1 falha(s), veja o registro)"),
               QStringLiteral("the exchange did not complete (%1 failure(s), see the log)"))
        .arg(failures);
}

// What the Activate click does, without a window: probe, credentials, the exchange, and the end
// lines; the import jobs of a download run before the log is printed.
int runExchange(TData& data, Direction direction, QTextStream& out, QTextStream& err)
{
    const AppState& s = appState();
    SyncLog log;
    log.setLimit(0);
    Synchronizer sync(data, log);
    // The synchronizer is held through the probe and the exchange, and released only afterwards,
    // just before waitForJobs.
    sync.hold();
    const ProbeResult probe = ProbeEndpoint(s.WebEndpoint);
    bool reachable = probe == ProbeResult::Reachable;
    bool exchanged = false;
    // Missing credentials are logged like a failed login and mark the endpoint unreachable, so no
    // exchange is tried. The exit message later tells the two cases apart by checking the
    // credentials before reachability.
    if (s.WebUsername.isEmpty() || s.WebPassword.isEmpty()) {
        log.add(QStringLiteral("> ") +
                tr2(QStringLiteral("Usuário ou senha inválida"), QStringLiteral("Invalid username or password")) +
                QStringLiteral("!"));
        reachable = false;
    } else if (reachable) {
        try {
            sync.WriteStartLines();
            if (direction == Direction::Upload)
                sync.RunUpload();
            else
                sync.RunDownload();
            exchanged = true;
        } catch (const QuillonError& e) {
            log.add(Synchronizer::Scrub(e.message()));
        }
    }
    log.add(QString());
    sync.release();
    // Waiting here lets queued jobs add their lines before the closing lines and before the log is
    // printed.
    sync.waitForJobs();
    log.add(QString());
    log.add(tr2(QStringLiteral("> Suporte à sincronização desativado."),
                QStringLiteral("> Synchronization support deactivated.")));
    // The whole log goes out before any error line, so standard output carries it even when the
    // command fails.
    out << log.text();
    out.flush();
    if (s.WebUsername.isEmpty() || s.WebPassword.isEmpty()) {
        err << "quillon-cli: "
            << tr2(QStringLiteral("não há usuário ou senha do serviço de sincronização na seção [WebService] do "
                                  "arquivo de configuração"),
                   QStringLiteral("no user name or password for the sync service in the settings file's [WebService] "
                                  "section"))
            << "\n";
        return 1;
    }
    if (!reachable) {
        err << "quillon-cli: " << ProbeResultText(probe, probeHost(), EndpointPort(s.WebEndpoint)) << "\n";
        return 1;
    }
    // An exchange that ran to its end still counts as incomplete when the synchronizer recorded
    // failures.
    if (!exchanged || sync.failures() > 0) {
        err << "quillon-cli: " << incomplete(sync.failures()) << "\n";
        return 1;
    }
    return 0;
}

// A word the command does not take is refused before anything is opened or created; --lang and
// its value are taken later, with the settings.
bool noMoreArgs(const QStringList& args, QTextStream& err)
{
    return !RefuseExtraArguments(args, kSyncUsage, err);
}

} // namespace

int cmdUpload(QStringList args, QTextStream& out, QTextStream& err)
{
    // The value of --survey is the word right after it. Both words are removed below, before the
    // leftover check, so they are not refused as extra arguments.
    const int at = int(args.indexOf(QStringLiteral("--survey")));
    bool ok = false;
    // A missing value, as when --survey is the last word, leaves ok false just like a non-number
    // does.
    const qlonglong survey = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toLongLong(&ok) : 0;
    if (!ok || survey <= 0) {
        err << "quillon-cli: upload needs --survey with a survey's RecId\n" << kSyncUsage;
        return 2;
    }
    args.remove(at, 2);
    if (!noMoreArgs(args, err))
        return 2;
    TData data;
    if (!OpenCliData(data, args, err))
        return 1;
    try {
        // the survey becomes the current one, and its questions and conditionals follow it
        if (!data.TSurveys.locate(QStringLiteral("RecId"), survey)) {
            err << "quillon-cli: there is no survey with RecId " << survey << "\n";
            return 1;
        }
        return runExchange(data, Direction::Upload, out, err);
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << Synchronizer::Scrub(e.message()) << "\n";
        return 1;
    }
}

int cmdDownload(QStringList args, QTextStream& out, QTextStream& err)
{
    if (!noMoreArgs(args, err))
        return 2;
    TData data;
    if (!OpenCliData(data, args, err))
        return 1;
    try {
        return runExchange(data, Direction::Download, out, err);
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << Synchronizer::Scrub(e.message()) << "\n";
        return 1;
    }
}

int cmdImport(QStringList args, QTextStream& out, QTextStream& err)
{
    if (!noMoreArgs(args, err))
        return 2;
    TData data;
    if (!OpenCliData(data, args, err))
        return 1;
    // Import only reads files already in the sync folder. Finding neither file is reported on
    // standard error but is not a failure, so the exit code is 0.
    const QString folder = IncludeTrailingPathDelimiter(SyncFolder());
    if (!QFileInfo::exists(folder + QStringLiteral("Responses.xml")) &&
        !QFileInfo::exists(folder + QStringLiteral("Complements.xml"))) {
        err << "quillon-cli: no Responses.xml or Complements.xml in " << folder << "\n";
        return 0;
    }
    try {
        SyncLog log;
        log.setLimit(0);
        Synchronizer sync(data, log);
        sync.ImportPendingFiles();
        out << log.text();
        out.flush();
        // The log is printed before the failure count is checked, so the failed lines are visible
        // above the error.
        if (sync.failures() > 0) {
            err << "quillon-cli: " << incomplete(sync.failures()) << "\n";
            return 1;
        }
        return 0;
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << e.message() << "\n";
        return 1;
    }
}

} // namespace quillon
