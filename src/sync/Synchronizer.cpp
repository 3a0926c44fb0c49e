/*
 * Drives the exchange with the sync web service and the import of what it returns. Upload writes
 * each survey table to an XML file in the sync folder and posts it. Download posts one request and
 * reads the reply; each session with records of a kind gets an import job. Jobs sit in a queue and
 * run one at a time from the event loop through a zero-delay timer, and only while no job is
 * running and no hold is active. Stop empties the queue and aborts the waiting request;
 * ImportPendingFiles imports reply files left in the sync folder. Failures add to m_failures, and
 * messages from the service or database mostly pass through Scrub before reaching the log or a
 * dialog.
 */
#include "Synchronizer.h"

#include "AppState.h"
#include "Errors.h"
#include "Folders.h"
#include "MessageDialog.h"
#include "UDataModule.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

namespace quillon {

namespace {

// Kind names: the data kind passed to the importer, the key of SessionInfo::records(), and the
// base name of the files read at start-up, as in "Responses.xml".
const QString kResponses = QStringLiteral("Responses");
const QString kComplements = QStringLiteral("Complements");

// Builds the progress text, e.g. kind kResponses, percent 40, indent 5 gives five spaces and
// "Responses 40%" in English; any kind other than kResponses shows the complements word.
QString progressLine(const QString& kind, int percent, int indent)
{
    const QString word = kind == kResponses ? tr2(QStringLiteral("Respostas"), QStringLiteral("Responses"))
                                            : tr2(QStringLiteral("Complementos"), QStringLiteral("Complements"));
    return QString(indent, QLatin1Char(' ')) + word + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
}

// Linear scan of the User column, case-insensitive, so "ana" finds "Ana"; returns the first
// matching row, or -1 when none matches or the dataset has no records.
int findOperator(const Dataset& ops, const QString& user)
{
    for (int r = 0; r < ops.recordCount(); ++r)
        if (ops.valueAt(r, QStringLiteral("User")).toString().compare(user, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

QString timeTag()
{
    // Local time to the millisecond, used as a suffix for kept files so two renames of the same
    // file in one run get different names.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// Reports a record the database refused: the engine's message in the error box, as every failed
// record is shown.
void reportRecord(const QString& message)
{
    MessageDialog(Synchronizer::Scrub(message), mtError, mbOK, 0);
}

} // namespace

// Both the upload files and the start-up import use this folder: the DataFolder setting, or
// DefaultDataFolder() when that is empty.
QString SyncFolder()
{
    const QString folder = appState().DataFolder;
    return folder.isEmpty() ? DefaultDataFolder() : folder;
}

// Masks the web password in three passes: the contents of password elements, the values of
// password= or password: fields, then any other literal occurrence of the stored password that
// stands alone.
QString Synchronizer::Scrub(const QString& text)
{
    const QString& password = appState().WebPassword;
    const QString mask = QStringLiteral("*****");
    QString out = text;
    // A service that echoes a request shows the password where a password stands: an attribute or
    // field named so, or its element.
    static const QRegularExpression field(
        QStringLiteral("(\\bpassword\\s*[=:]\\s*)(\"[^\"]*\"|'[^']*'|[^\\s\"'<>&;,]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression element(QStringLiteral("(<password\\s*>)([^<]*)(</password\\s*>)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Element pass first, e.g. "<password>x1</password>" becomes "<password>*****</password>"; the
    // field pattern needs "=" or ":" after the word, so it does not match these tags again.
    out.replace(element, QStringLiteral("\\1") + mask + QStringLiteral("\\3"));
    QString masked;
    qsizetype from = 0;
    // Rebuilds the text piece by piece: the part before each value is copied, then the mask,
    // keeping a quoted value's quotes, e.g. password="abc" becomes password="*****" and password:
    // abc becomes password: *****; an unquoted value ends at whitespace, a quote, "<", ">", "&",
    // ";" or ",".
    for (QRegularExpressionMatchIterator it = field.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(2);
        const bool quoted = value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''));
        masked += QStringView(out).mid(from, m.capturedStart(2) - from);
        masked += quoted ? value.front() + mask + value.back() : mask;
        from = m.capturedEnd(2);
    }
    masked += QStringView(out).mid(from);
    out = masked;
    // An empty password would match at every position, so the literal pass runs only with a
    // password set.
    if (password.isEmpty())
        return out;
    // Anywhere else only where it stands alone: a short password must not take letters out of
    // the words of a message.
    const auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    qsizetype at = 0;
    // An occurrence is skipped when a word character touches a word-character edge of the
    // password. Password "ab" in "tab ab": at 1 the "t" joins it, so the search moves on; at 4 it
    // stands alone and the result is "tab *****".
    while ((at = out.indexOf(password, at)) >= 0) {
        const qsizetype end = at + password.size();
        const bool joinedBefore = at > 0 && wordChar(out.at(at - 1)) && wordChar(password.front());
        const bool joinedAfter = end < out.size() && wordChar(out.at(end)) && wordChar(password.back());
        if (joinedBefore || joinedAfter) {
            ++at;
            continue;
        }
        out.replace(at, password.size(), mask);
        // Moving past the inserted mask keeps a password containing "*" from matching its own mask
        // and looping forever.
        at += mask.size();
    }
    return out;
}

// Endpoint and web user identify the service; ProcessSessions adds the session id and digest for
// each job.
SessionKey Synchronizer::ServiceKey()
{
    const AppState& s = appState();
    SessionKey key;
    key.endpoint = s.WebEndpoint.trimmed();
    key.webUser = s.WebUsername;
    return key;
}

// Keeps references to the data module and the log, so both must outlive the synchronizer.
Synchronizer::Synchronizer(TData& data, SyncLog& log, QObject* parent) : QObject(parent), m_data(data), m_log(log) {}

Synchronizer::~Synchronizer() = default;

void Synchronizer::WriteStartLines()
{
    m_log.add(tr2(QStringLiteral("> Conexão à Internet ativa!"), QStringLiteral("> Active Internet connection!")));
    m_log.add(tr2(QStringLiteral("> Pronto para iniciar sincronização com dispostivos Quillon via Web Service."),
                  QStringLiteral("> Ready to start synchronization with Quillon Android devices via Web Service.")));
}

// ---- upload

void Synchronizer::RunUpload()
{
    m_log.add(tr2(QStringLiteral("> Preparando para carregar o questionário para dispositivos móveis..."),
                  QStringLiteral("> Preparing to upload questionary to mobile devices...")));
    m_log.add(QString());
    // Fixed order: survey, questions, choices, conditionals, operators. A failed reply is counted
    // and logged but does not end the sequence; only Stop, through m_stopRequested, skips the
    // rest.
    UploadSurvey();
    UploadQuestions();
    UploadChoices();
    UploadConditionals();
    UploadOperators();
}

// Writes the dataset to "<table>.xml" in the sync folder through DBtoXML, using affect to choose
// the current record or all, posts that file with the web credentials, and logs the reply.
void Synchronizer::upload(const QString& table, const QString& line, CursorShape cursor, Dataset& ds,
                          AffectRecords affect)
{
    // after Deactivate the remaining documents are not sent
    if (m_stopRequested)
        return;
    const QString file = table + QStringLiteral(".xml");
    m_log.add(line);
    CursorGuard guard(cursor);
    const QString folder = SyncFolder();
    DBtoXML(this, ds, affect, folder, file);
    const AppState& s = appState();
    const HttpResult reply = PostFile(SyncEndpointUrl(), s.WebUsername, s.WebPassword, QStringLiteral("text/xml"),
                                      IncludeTrailingPathDelimiter(folder) + file);
    // replyBytes() turns a transport failure into the error reply document, so it is logged and
    // counted like an error from the service.
    HandleServiceReply(reply.replyBytes());
}

void Synchronizer::UploadSurvey()
{
    Dataset& ds = m_data.TSurveys;
    // Only the current survey is sent (arCurrent); the name in the log is empty when the table is
    // closed or has no record.
    const QString name =
        ds.active() && !ds.isEmpty() ? ds.value(QStringLiteral("Name")).toString().trimmed() : QString();
    upload(QStringLiteral("Surveys"),
           tr2(QStringLiteral("> Preparando a Pesquisa \"") + name + QStringLiteral("\"..."),
               QStringLiteral("> Preparing the Survey\"") + name + QStringLiteral("\"...")),
           CursorShape::Hourglass, ds, arCurrent);
}

void Synchronizer::UploadQuestions()
{
    Dataset& ds = m_data.TQuestions;
    // The count is only for the log line; it is 0 when the dataset is not open.
    const int n = ds.active() ? ds.recordCount() : 0;
    upload(QStringLiteral("Questions"),
           tr2(QStringLiteral("> Preparando %1 Perguntas...").arg(n),
               QStringLiteral("> Preparing %1 Questions...").arg(n)),
           CursorShape::Hourglass, ds, arAll);
}

void Synchronizer::UploadChoices()
{
    // the choices of every question of the survey, not only of the question shown
    Dataset query(QStringLiteral("SQLChoices"), &m_data.Conn);
    // The query gets the stored fields of TChoices as its columns, so the file has the layout of
    // the choices table without its calculated fields.
    QList<QPair<QString, FieldType>> columns;
    for (const Field& f : m_data.TChoices.fields())
        if (f.stored)
            columns.append({f.name, f.type});
    query.setQuery(m_data.sql(Sql::ChoicesOfSurvey), columns);
    const Dataset& surveys = m_data.TSurveys;
    // The current survey's RecId, or 0 when no survey is open or the table is empty.
    const QVariant id =
        surveys.active() && !surveys.isEmpty() ? surveys.value(QStringLiteral("RecId")) : QVariant(qlonglong(0));
    query.setParam(QStringLiteral("Survey"), id);
    query.open();
    upload(QStringLiteral("Choices"),
           tr2(QStringLiteral("> Preparando suas Opções..."), QStringLiteral("> Preparing their Choices...")),
           CursorShape::SqlWait, query, arAll);
    // The query is local and is opened and closed here, even when upload returns early after a
    // stop.
    query.close();
}

void Synchronizer::UploadConditionals()
{
    upload(QStringLiteral("Conditionals"),
           tr2(QStringLiteral("> Preparando Condições..."), QStringLiteral("> Preparing Conditionals...")),
           CursorShape::Hourglass, m_data.TConditionals, arAll);
}

void Synchronizer::UploadOperators()
{
    Dataset& ds = m_data.TOperators;
    const int n = ds.active() ? ds.recordCount() : 0;
    upload(QStringLiteral("Operators"),
           tr2(QStringLiteral("> Preparando %1 Operadores...").arg(n),
               QStringLiteral("> Preparing %1 Operators...").arg(n)),
           CursorShape::Hourglass, ds, arAll);
}

// ---- download

void Synchronizer::RunDownload()
{
    m_log.add(tr2(QStringLiteral("> Pronto para descarregar as respostas coletadas por dispositivos móveis..."),
                  QStringLiteral("> Ready to download collected responses by mobile devices...")));
    m_log.add(QString());
    m_log.add(tr2(QStringLiteral("> Requisitando respostas coletadas..."),
                  QStringLiteral("> Requesting collected responses...")));
    const AppState& s = appState();
    // One request for all collected sessions; HandleServiceReply queues their imports, which run
    // later from the event loop.
    const HttpResult reply =
        PostXml(SyncEndpointUrl(), DownloadRequestXml(s.WebUsername, s.WebPassword), QStringLiteral("text/xml"));
    HandleServiceReply(reply.replyBytes());
}

void Synchronizer::HandleServiceReply(const QString& reply)
{
    // Text form of the reply; it is handled like the byte form below.
    m_reply = ReadServiceReply(reply);
    writeReplyLog();
}

void Synchronizer::HandleServiceReply(const QByteArray& reply)
{
    m_reply = ReadServiceReply(reply);
    writeReplyLog();
}

// Builds one indented line: the service version, then either the service error or the data file,
// its size and a line per queued session. A transport failure or an invalid sync stamp is thrown
// into the catch, counted and logged, so that message comes before the line.
void Synchronizer::writeReplyLog()
{
    QString text = QStringLiteral("     ");
    try {
        if (!m_reply.failure.isEmpty())
            throw QuillonError(m_reply.failure);
        if (m_reply.version)
            text += QStringLiteral("Quillon WS ") + tr2(QStringLiteral("versão"), QStringLiteral("version")) +
                    QLatin1Char(' ') + Scrub(*m_reply.version) + QStringLiteral(": ");
        // A service error is counted here and no sessions are processed.
        if (m_reply.error) {
            text += Scrub(*m_reply.error);
            ++m_failures;
        } else {
            if (m_reply.dataFile)
                text += Scrub(*m_reply.dataFile) + QLatin1Char(' ');
            if (m_reply.totalBytes)
                text += QLatin1Char('(') + FormatByteSize(RecordNumber(*m_reply.totalBytes)) + QLatin1Char(')');
            // Responses first: a session refused while processing them is also skipped for its
            // complements.
            text += ProcessSessions(kResponses);
            text += ProcessSessions(kComplements);
        }
        if (m_reply.syncStamp) {
            const QDateTime stamp = QDateTime::fromString(m_reply.syncStamp->trimmed(), Qt::ISODateWithMs);
            if (!stamp.isValid())
                throw QuillonError(tr2(QStringLiteral("'%1' não é uma data e hora válida"),
                                       QStringLiteral("'%1' is not a valid date and time"))
                                       .arg(Scrub(*m_reply.syncStamp)));
        }
    } catch (const QuillonError& e) {
        ++m_failures;
        m_log.add(Scrub(e.message()));
    }
    // After a transport failure the line holds only spaces and is not logged.
    if (!text.trimmed().isEmpty())
        m_log.add(text);
}

// Stores the device data on the session's operator: an existing row is edited, otherwise a new row
// with that User is appended; with no match and an empty operator nothing is stored.
void Synchronizer::updateOperator(const SessionInfo& session, const QString& deviceText)
{
    Dataset& ops = m_data.TOperators;
    const int row = findOperator(ops, session.Operator);
    if (row < 0 && session.Operator.isEmpty())
        return;
    try {
        if (row >= 0) {
            ops.moveTo(row);
            ops.edit();
        } else {
            ops.append();
            ops.setValue(QStringLiteral("User"), session.Operator);
        }
        ops.setValue(QStringLiteral("Location"), session.Location);
        ops.setValue(QStringLiteral("Serial"), session.SerialNumber);
        ops.setValue(QStringLiteral("Log"), deviceText.trimmed());
        ops.post();
    } catch (const QuillonError&) {
        // The pending edit or append is cancelled before rethrowing, so the dataset is not left in
        // edit mode and the caller can refuse the session.
        if (ops.isEditing())
            ops.cancel();
        throw;
    }
}

QString Synchronizer::ProcessSessions(const QString& kind)
{
    QString text;
    // The refused set is reset only for Responses, so it carries over to the Complements pass of
    // the same reply; indices into m_reply.sessions are the same in both passes.
    if (kind == kResponses)
        m_refusedSessions.clear();
    // A session that cannot be taken is reported, stays on the service and does not hold up the
    // sessions after it.
    const auto refuse = [&](int index, const QString& line) {
        ++m_failures;
        m_refusedSessions.insert(index);
        text += QStringLiteral("\r\n          ") + Scrub(line);
    };
    for (int index = 0; index < m_reply.sessions.size(); ++index) {
        const SessionInfo& session = m_reply.sessions.at(index);
        const std::shared_ptr<RecordList> records = session.records(kind);
        // A session without records of this kind is skipped quietly and counts as no failure.
        if (records->isEmpty() || m_refusedSessions.contains(index))
            continue;
        if (session.Id.trimmed().isEmpty()) {
            // Without an Id the session can neither be recognised again nor deleted on the service.
            refuse(index, tr2(QStringLiteral("Sessão sem Id de %1 ignorada: %2 registros"),
                              QStringLiteral("Session without Id from %1 skipped: %2 records"))
                              .arg(session.Operator)
                              .arg(records->size()));
            continue;
        }
        if (!IsPlainSessionId(session.Id)) {
            // It would be stored and echoed into the delete request's file name as it came.
            refuse(index, tr2(QStringLiteral("Sessão de %1 recusada: o Id \"%2\" não é um nome simples (letras, "
                                             "dígitos, \"-\", \"_\" e \".\"); ela fica no serviço"),
                              QStringLiteral("Session from %1 refused: the Id \"%2\" is not a plain name (letters, "
                                             "digits, \"-\", \"_\" and \".\"); it stays on the service"))
                              .arg(session.Operator, session.Id.left(120)));
            continue;
        }
        // Device text, e.g. maker "Maker", model "M1", version "12", id "ab12", account "u" gives
        // "Maker M1 Android 12 [ab12] u "; with maker and model empty it starts with "Android 12
        // ". updateOperator trims it.
        QString device = (session.Manufacturer + QLatin1Char(' ') + session.Device_Model).trimmed() + QLatin1Char(' ');
        if (!session.Android_Version.isEmpty())
            device = (device + QStringLiteral("Android ") + session.Android_Version).trimmed() + QLatin1Char(' ');
        if (!session.Android_Id.isEmpty())
            device += QLatin1Char('[') + session.Android_Id + QStringLiteral("] ");
        if (!session.Account.isEmpty())
            device += session.Account + QLatin1Char(' ');
        try {
            updateOperator(session, device);
        } catch (const QuillonError& e) {
            refuse(index, tr2(QStringLiteral("Sessão %1 de %2 não importada: o operador não pôde ser gravado (%3); "
                                             "ela fica no serviço"),
                              QStringLiteral("Session %1 from %2 not imported: its operator could not be stored (%3); "
                                             "it stays on the service"))
                              .arg(session.Id, session.Operator, e.message()));
            continue;
        }

        // The job shares the reply's record list through the shared_ptr. Its key adds the session
        // id and a digest over the session's identity fields and records; ImportRecords gets that
        // key and reports alreadyImported when the session was stored before.
        auto job = std::make_unique<TProcessSurvey>();
        job->OperatorUser = session.Operator;
        job->DataKind = kind;
        job->SessionId = session.Id;
        job->Records = records;
        job->Key = ServiceKey();
        job->Key.sessionId = session.Id;
        job->Key.digest = SessionDigest({session.Id, session.SerialNumber, session.Manufacturer, session.Device_Model,
                                         session.Android_Version, session.Android_Id, session.Account, session.Operator,
                                         session.Location},
                                        *records);
        // The job only joins the queue; it runs after this method returns, so the line added below
        // reports a queued session, not its import.
        startJob(std::move(job));

        text += QStringLiteral("\r\n          [") + session.Id + QStringLiteral("] ") + session.Operator +
                QStringLiteral(": ") + QString::number(records->size()) + QLatin1Char(' ') +
                tr2(QStringLiteral("registros"), QStringLiteral("records")) + QLatin1Char(' ');
    }
    return text;
}

void Synchronizer::Stop()
{
    // Busy is taken before the queue is cleared, so the stop message appears only when something
    // was queued, running or held.
    const bool busy = !m_jobs.empty() || m_running || m_holds > 0;
    m_stopRequested = true;
    // Counts only the queued jobs; a running job ends on its own, and its waiting request is ended
    // by AbortPendingRequests.
    const qsizetype dropped = qsizetype(m_jobs.size());
    m_jobs.clear();
    AbortPendingRequests();
    if (busy)
        m_log.add(QStringLiteral("> ") +
                  tr2(QStringLiteral("Sincronização interrompida pelo usuário: o que foi gravado fica; %1 importações "
                                     "não executadas ficam no serviço."),
                      QStringLiteral("Synchronization stopped by the user: what was stored stays; %1 imports not run "
                                     "stay on the service."))
                      .arg(dropped));
    // With a job running, drain emits jobsFinished once that job returns; otherwise it is emitted
    // now so a waitForJobs loop ends.
    if (!m_running)
        emit jobsFinished();
}

// ---- import jobs

void Synchronizer::startJob(std::unique_ptr<TProcessSurvey> job)
{
    m_jobs.push_back(std::move(job));
    scheduleDrain();
}

// At most one zero-delay timer is pending; the flag is cleared before drain so that drain's own
// scheduleDrain can queue the next pass. The timer is bound to this object, so it does not fire
// after destruction.
void Synchronizer::scheduleDrain()
{
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_drainScheduled = false;
        drain();
    });
}

// Runs one job per pass and schedules the next through the event loop, so the window can paint and
// take Deactivate between jobs. m_running keeps a timer that fires during a job's request wait
// from starting a second job.
void Synchronizer::drain()
{
    // a job runs only between exchanges and never inside another job's request
    if (m_running || m_holds > 0)
        return;
    if (m_jobs.empty()) {
        emit jobsFinished();
        return;
    }
    // After Stop, jobs still queued, e.g. those added by a later reply, are dropped without
    // running.
    if (m_stopRequested) {
        m_jobs.clear();
        emit jobsFinished();
        return;
    }
    std::unique_ptr<TProcessSurvey> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_running = true;
    try {
        // An error ends only this job: it is counted and logged, and the queue goes on.
        job->ImportData(*this);
    } catch (const QuillonError& e) {
        ++m_failures;
        m_log.add(QStringLiteral("     ") + Scrub(e.message()));
    }
    m_running = false;
    scheduleDrain();
}

// While the hold count is above zero, drain starts no job.
void Synchronizer::hold()
{
    ++m_holds;
}

void Synchronizer::release()
{
    // A release without a hold is ignored, so the count never goes below zero; the last release
    // restarts the queue.
    if (m_holds > 0 && --m_holds == 0)
        scheduleDrain();
}

void Synchronizer::waitForJobs()
{
    // Spins a nested event loop until jobsFinished, repeating while jobs remain; it returns at
    // once when a hold is active, since no job would run.
    while (jobsPending() && m_holds == 0) {
        QEventLoop loop;
        connect(this, &Synchronizer::jobsFinished, &loop, &QEventLoop::quit);
        scheduleDrain();
        loop.exec();
    }
}

// Collects the job's log lines and adds them as one entry at the end; refused records are reported
// one by one in error boxes as they occur.
void TProcessSurvey::ImportData(Synchronizer& sync)
{
    TData& data = sync.data();
    QStringList lines;
    lines << tr2(QStringLiteral("> Processando dados coletados por "),
                 QStringLiteral("> Processing collected data by ")) +
                 OperatorUser + QStringLiteral("...");
    CursorGuard cursor(CursorShape::SqlWait);
    SetCursor(CursorShape::Hourglass);

    QString shown;
    ImportOptions options;
    options.dataKind = DataKind;
    options.key = Key;
    // Replaces the earlier progress line in the collected lines with the new one, e.g. "
    // Responses 10%" becomes "     Responses 20%", so a single progress line remains.
    options.progress = [&](int percent) {
        const QString line = progressLine(DataKind, percent, 5);
        if (shown.isEmpty())
            lines << line;
        else
            for (QString& l : lines)
                l.replace(shown, line, Qt::CaseInsensitive);
        shown = line;
    };
    // Each refused record adds a failure and opens its own error box, scrubbed by reportRecord.
    options.recordFailed = [&](const SyncRecord& record, const QString& message) {
        sync.addFailure();
        reportRecord(RefusedRecordText(SessionId, DataKind, record, message));
    };
    const ImportOutcome out = ImportRecords(data.Conn, *Records, options);
    const QString kindWord = DataKind == QLatin1String("Responses")
                                 ? tr2(QStringLiteral("Respostas"), QStringLiteral("Responses"))
                                 : tr2(QStringLiteral("Complementos"), QStringLiteral("Complements"));
    const auto addIndented = [&lines](const QString& text) {
        for (const QString& l : text.split(QLatin1Char('\n')))
            lines << QStringLiteral("     ") + Synchronizer::Scrub(l);
    };

    // Already stored with nothing refused: only the service delete is repeated, unless a stop was
    // requested.
    if (out.alreadyImported && out.earlierFailed == 0) {
        lines << QStringLiteral("     ") +
                     tr2(QStringLiteral("Sessão %1 (%2) já importada; não foi importada de novo"),
                         QStringLiteral("Session %1 (%2) was imported before and is not imported again"))
                         .arg(SessionId, kindWord);
        // the service kept the file because the delete was lost; the records are safe here
        if (!sync.stopRequested())
            SendDeleteRequest(sync);
    } else if (out.alreadyImported) {
        // Its refused records are still only on the service: that is a failure every time.
        sync.addFailure();
        lines << QStringLiteral("     ") +
                     tr2(QStringLiteral("Sessão %1 (%2) foi gravada só em parte antes: %3 de %4 registros foram "
                                        "recusados; ela fica no serviço"),
                         QStringLiteral("Session %1 (%2) was stored only partly before: %3 of %4 records were "
                                        "refused; it stays on the service"))
                         .arg(SessionId, kindWord)
                         .arg(out.earlierFailed)
                         .arg(out.earlierRecords + out.earlierFailed);
        if (!out.earlierRefused.isEmpty())
            addIndented(out.earlierRefused);
    } else if (!out.committed) {
        sync.addFailure();
        addIndented(out.error);
        for (const QString& r : out.refused)
            addIndented(r);
    } else if (out.failed > 0) {
        lines << QStringLiteral("     ") +
                     tr2(QStringLiteral("%1 de %2 registros não foram gravados; a sessão %3 fica no serviço"),
                         QStringLiteral("%1 of %2 records were not stored; session %3 stays on the service"))
                         .arg(out.failed)
                         .arg(out.records)
                         .arg(SessionId);
        for (const QString& r : out.refused)
            addIndented(r);
    } else if (!sync.stopRequested()) {
        SendDeleteRequest(sync);
    }

    // Only a committed Responses import with a named operator updates LastSync and appends "Goals:
    // respondents / target" to the operator's Log.
    if (DataKind == QLatin1String("Responses") && out.committed && !OperatorUser.isEmpty()) {
        Dataset& ops = data.TOperators;
        try {
            const int row = findOperator(ops, OperatorUser);
            if (row >= 0) {
                ops.moveTo(row);
                ops.edit();
                const int target = ops.value(QStringLiteral("Target")).toInt();
                ops.setValue(QStringLiteral("LastSync"), QDateTime::currentDateTime());
                ops.setValue(QStringLiteral("Log"),
                             ops.value(QStringLiteral("Log")).toString() + QStringLiteral("\r\n") +
                                 tr2(QStringLiteral("Metas"), QStringLiteral("Goals")) + QStringLiteral(": ") +
                                 QString::number(out.respondents) + QStringLiteral(" / ") + QString::number(target));
                ops.post();
                // The percentage is skipped when the target is 0 or below, which also avoids
                // dividing by zero; 30 respondents of a target of 40 shows 75.0 with the locale's
                // decimal separator.
                if (target > 0) {
                    QLocale locale;
                    locale.setNumberOptions(QLocale::OmitGroupSeparator);
                    lines << QStringLiteral("   ") +
                                 tr2(QStringLiteral("Objetivo cumprido"), QStringLiteral("Target accomplished")) +
                                 QLatin1Char(' ') + locale.toString(out.respondents * 100.0 / target, 'f', 1) +
                                 QLatin1Char('%');
                }
            }
        } catch (const QuillonError& e) {
            // A failure here shows an error box but is not counted and does not change the import
            // result already logged.
            if (ops.isEditing())
                ops.cancel();
            MessageDialog(e.message(), mtError, mbOK, 0);
        }
    }
    // Joined with CRLF as a single log entry, followed by an empty line.
    sync.log().add(lines.join(QStringLiteral("\r\n")));
    sync.log().add(QString());
}

// Asks the service to delete this kind's file of the session; returns true when the reply has
// neither a failure nor an error.
bool TProcessSurvey::SendDeleteRequest(Synchronizer& sync)
{
    const AppState& s = appState();
    const HttpResult result =
        PostXml(SyncEndpointUrl(), DeleteRequestXml(s.WebUsername, s.WebPassword, DataKind, SessionId),
                QStringLiteral("text/xml"));
    const ServiceReply reply = ReadServiceReply(result.replyBytes());
    if (reply.failure.isEmpty() && !reply.error)
        return true;
    // The records are stored; the session is recognised and its delete sent again next time.
    sync.addFailure();
    // Logged as e.g. "Responses_<id>.xml: message"; the failure text is taken first, and when it
    // is empty the condition above guarantees that error is set.
    sync.log().add(QStringLiteral("     ") + DataKind + QLatin1Char('_') + SessionId + QStringLiteral(".xml: ") +
                   Synchronizer::Scrub(reply.failure.isEmpty() ? *reply.error : reply.failure));
    return false;
}

// ---- start-up import

void Synchronizer::ImportPendingFiles()
{
    m_log.add(
        tr2(QStringLiteral("> Processando dados coletados..."), QStringLiteral("> Processing collected data...")));
    m_log.add(QString());
    CursorGuard cursor(CursorShape::SqlWait);
    SetCursor(CursorShape::Hourglass);
    // One sync date is used for both files of the delivery.
    const QDateTime now = QDateTime::currentDateTime();
    // The two files are one delivery: complements are stored only once their responses are.
    bool responsesStored = true;
    const auto say = [this](const QString& line) { m_log.add(QStringLiteral("   ") + Scrub(line)); };
    // Responses must come first: a failure with them sets responsesStored to false and holds
    // Complements back.
    for (const QString& kind : {kResponses, kComplements}) {
        const QString name = kind + QStringLiteral(".xml");
        const QString path = IncludeTrailingPathDelimiter(SyncFolder()) + name;
        // A missing file is simply skipped and counts as no failure.
        if (!QFileInfo::exists(path))
            continue;
        if (kind == kComplements && !responsesStored) {
            say(tr2(QStringLiteral("%1 fica na pasta até que as respostas dele sejam gravadas"),
                    QStringLiteral("%1 stays in the folder until its responses are stored"))
                    .arg(path));
            continue;
        }
        RecordList records;
        QString error;
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                // another program importing at the same moment stored it and took it away
                if (!QFileInfo::exists(path))
                    continue;
                error = file.errorString();
            } else {
                // ReadRecordFile fills records and reports a problem through error; an empty error
                // means the file was read.
                ReadRecordFile(file, kind, records, &error);
            }
        }
        if (!error.isEmpty()) {
            ++m_failures;
            if (kind == kResponses)
                responsesStored = false;
            // kept under another name, so it is not read again at every start
            const QString kept = path + QStringLiteral(".bad-") + timeTag();
            // If the rename fails, the file stays under its name and is read again at the next
            // start; both outcomes are logged.
            const bool renamed = QFile::rename(path, kept);
            say(path + QStringLiteral(": ") + error);
            say((renamed ? tr2(QStringLiteral("Arquivo guardado como %1"), QStringLiteral("The file is kept as %1"))
                         : tr2(QStringLiteral("O arquivo não pôde ser renomeado para %1"),
                               QStringLiteral("The file could not be renamed to %1")))
                    .arg(kept));
            continue;
        }
        QString shown;
        ImportOptions options;
        options.dataKind = kind;
        options.syncDate = now;
        // Recognised by their content: a second program importing the same file at the same moment,
        // or this one after a stop between the commit and the removal, finds it stored.
        options.key.endpoint = QStringLiteral("file");
        options.key.sessionId = kResponses + QStringLiteral(".xml");
        options.key.digest = SessionDigest({kind}, records);
        options.source = name;
        // Updates the progress line in the log in place through replaceAll, indented by three
        // spaces.
        options.progress = [&](int percent) {
            const QString line = progressLine(kind, percent, 3);
            if (shown.isEmpty())
                m_log.add(line);
            else
                m_log.replaceAll(shown, line);
            shown = line;
        };
        options.recordFailed = [&](const SyncRecord& record, const QString& message) {
            ++m_failures;
            reportRecord(RefusedRecordText(name, kind, record, message));
        };
        const ImportOutcome out = ImportRecords(m_data.Conn, records, options);
        if (out.alreadyImported && out.earlierFailed == 0) {
            say(tr2(QStringLiteral("%1 já foi importado; não foi importado de novo"),
                    QStringLiteral("%1 was imported before and is not imported again"))
                    .arg(path));
            // A file already fully stored is removed without counting a failure.
            QFile::remove(path);
            continue;
        }
        // Partly stored before: counted as a failure, and the file stays under its name, so it is
        // met again at the next start.
        if (out.alreadyImported) {
            ++m_failures;
            say(tr2(QStringLiteral("%1 foi gravado só em parte antes: %2 registros foram recusados"),
                    QStringLiteral("%1 was stored only partly before: %2 records were refused"))
                    .arg(path)
                    .arg(out.earlierFailed));
            for (const QString& l : out.earlierRefused.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                say(l);
            continue;
        }
        // Nothing committed: the file stays for the next start, and failed responses hold back
        // their complements.
        if (!out.committed) {
            ++m_failures;
            if (kind == kResponses)
                responsesStored = false;
            say(path + QStringLiteral(": ") + out.error);
            for (const QString& l : out.refused)
                say(l);
            continue;
        }
        if (out.failed > 0) {
            // what the database refused exists nowhere else: the file is kept beside the data
            const QString kept = path + QStringLiteral(".refused-") + timeTag();
            const bool renamed = QFile::rename(path, kept);
            say(tr2(QStringLiteral("%1 de %2 registros de %3 não foram gravados"),
                    QStringLiteral("%1 of %2 records of %3 were not stored"))
                    .arg(out.failed)
                    .arg(out.records)
                    .arg(path));
            for (const QString& l : out.refused)
                say(l);
            if (renamed)
                say(tr2(QStringLiteral("Arquivo guardado como %1"), QStringLiteral("The file is kept as %1"))
                        .arg(kept));
            continue;
        }
        // Fully stored: the file is removed so it is not imported again.
        QFile::remove(path);
    }
    m_log.add(QString());
}

} // namespace quillon
