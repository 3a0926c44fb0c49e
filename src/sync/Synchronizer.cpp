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
#include <QTimer>

namespace quillon {

namespace {

const QString kResponses = QStringLiteral("Responses");
const QString kComplements = QStringLiteral("Complements");

QString progressLine(const QString& kind, int percent, int indent)
{
    const QString word = kind == kResponses ? tr2(QStringLiteral("Respostas"), QStringLiteral("Responses"))
                                            : tr2(QStringLiteral("Complementos"), QStringLiteral("Complements"));
    return QString(indent, QLatin1Char(' ')) + word + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
}

int findOperator(const Dataset& ops, const QString& user)
{
    for (int r = 0; r < ops.recordCount(); ++r)
        if (ops.valueAt(r, QStringLiteral("User")).toString().compare(user, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

QString timeTag()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// Reports a record the database refused: the engine's message in the error box, as every failed
// record is shown.
void reportRecord(const QString& message)
{
    MessageDialog(Synchronizer::Scrub(message), mtError, mbOK, 0);
}

} // namespace

QString SyncFolder()
{
    const QString folder = appState().DataFolder;
    return folder.isEmpty() ? DefaultDataFolder() : folder;
}

QString Synchronizer::Scrub(const QString& text)
{
    const QString& password = appState().WebPassword;
    if (password.isEmpty() || !text.contains(password))
        return text;
    QString out = text;
    out.replace(password, QStringLiteral("*****"));
    return out;
}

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
    UploadSurvey();
    UploadQuestions();
    UploadChoices();
    UploadConditionals();
    UploadOperators();
}

void Synchronizer::upload(const QString& table, const QString& line, CursorShape cursor, Dataset& ds,
                          AffectRecords affect)
{
    const QString file = table + QStringLiteral(".xml");
    m_log.add(line);
    CursorGuard guard(cursor);
    const QString folder = SyncFolder();
    DBtoXML(this, ds, affect, folder, file);
    const AppState& s = appState();
    const HttpResult reply = PostFile(SyncEndpointUrl(), s.WebUsername, s.WebPassword, QStringLiteral("text/xml"),
                                      IncludeTrailingPathDelimiter(folder) + file);
    HandleServiceReply(reply.replyBytes());
}

void Synchronizer::UploadSurvey()
{
    Dataset& ds = m_data.TSurveys;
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
    QList<QPair<QString, FieldType>> columns;
    for (const Field& f : m_data.TChoices.fields())
        if (f.stored)
            columns.append({f.name, f.type});
    query.setQuery(m_data.sql(Sql::ChoicesOfSurvey), columns);
    const Dataset& surveys = m_data.TSurveys;
    const QVariant id =
        surveys.active() && !surveys.isEmpty() ? surveys.value(QStringLiteral("RecId")) : QVariant(qlonglong(0));
    query.setParam(QStringLiteral("Survey"), id);
    query.open();
    upload(QStringLiteral("Choices"),
           tr2(QStringLiteral("> Preparando suas Opções..."), QStringLiteral("> Preparing their Choices...")),
           CursorShape::SqlWait, query, arAll);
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
    const HttpResult reply =
        PostXml(SyncEndpointUrl(), DownloadRequestXml(s.WebUsername, s.WebPassword), QStringLiteral("text/xml"));
    HandleServiceReply(reply.replyBytes());
}

void Synchronizer::HandleServiceReply(const QString& reply)
{
    m_reply = ReadServiceReply(reply);
    writeReplyLog();
}

void Synchronizer::HandleServiceReply(const QByteArray& reply)
{
    m_reply = ReadServiceReply(reply);
    writeReplyLog();
}

void Synchronizer::writeReplyLog()
{
    QString text = QStringLiteral("     ");
    try {
        if (!m_reply.failure.isEmpty())
            throw QuillonError(m_reply.failure);
        if (m_reply.version)
            text += QStringLiteral("Quillon WS ") + tr2(QStringLiteral("versão"), QStringLiteral("version")) +
                    QLatin1Char(' ') + Scrub(*m_reply.version) + QStringLiteral(": ");
        if (m_reply.error) {
            text += Scrub(*m_reply.error);
            ++m_failures;
        } else {
            if (m_reply.dataFile)
                text += Scrub(*m_reply.dataFile) + QLatin1Char(' ');
            if (m_reply.totalBytes)
                text += QLatin1Char('(') + FormatByteSize(RecordNumber(*m_reply.totalBytes)) + QLatin1Char(')');
            text += ProcessSessions(kResponses);
            text += ProcessSessions(kComplements);
        }
        if (m_reply.syncStamp) {
            const QDateTime stamp = QDateTime::fromString(m_reply.syncStamp->trimmed(), Qt::ISODateWithMs);
            if (!stamp.isValid())
                throw QuillonError(QStringLiteral("'%1' is not a valid date and time").arg(Scrub(*m_reply.syncStamp)));
        }
    } catch (const QuillonError& e) {
        ++m_failures;
        m_log.add(Scrub(e.message()));
    }
    if (!text.trimmed().isEmpty())
        m_log.add(text);
}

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
        if (ops.isEditing())
            ops.cancel();
        throw;
    }
}

QString Synchronizer::ProcessSessions(const QString& kind)
{
    QString text;
    if (kind == kResponses)
        m_sessionMaps.clear();
    for (const SessionInfo& session : std::as_const(m_reply.sessions)) {
        const std::shared_ptr<RecordList> records = session.records(kind);
        if (records->isEmpty())
            continue;
        if (session.Id.trimmed().isEmpty()) {
            // Without an Id the session can neither be recognised again nor deleted on the service.
            ++m_failures;
            text +=
                QStringLiteral("\r\n          ") + tr2(QStringLiteral("Sessão sem Id de %1 ignorada: %2 registros"),
                                                       QStringLiteral("Session without Id from %1 skipped: %2 records"))
                                                       .arg(session.Operator)
                                                       .arg(records->size());
            continue;
        }
        QString device = (session.Manufacturer + QLatin1Char(' ') + session.Device_Model).trimmed() + QLatin1Char(' ');
        if (!session.Android_Version.isEmpty())
            device = (device + QStringLiteral("Android ") + session.Android_Version).trimmed() + QLatin1Char(' ');
        if (!session.Android_Id.isEmpty())
            device += QLatin1Char('[') + session.Android_Id + QStringLiteral("] ");
        if (!session.Account.isEmpty())
            device += session.Account + QLatin1Char(' ');
        updateOperator(session, device);

        auto job = std::make_unique<TProcessSurvey>();
        job->OperatorUser = session.Operator;
        job->DataKind = kind;
        job->SessionId = session.Id;
        job->Records = records;
        // the session's map lives in the first job made for it and is shared by the second
        auto& map = m_sessionMaps[session.Id];
        if (!map)
            map = std::make_shared<RespondentMap>();
        job->Map = map;
        startJob(std::move(job));

        text += QStringLiteral("\r\n          [") + session.Id + QStringLiteral("] ") + session.Operator +
                QStringLiteral(": ") + QString::number(records->size()) + QLatin1Char(' ') +
                tr2(QStringLiteral("registros"), QStringLiteral("records")) + QLatin1Char(' ');
    }
    if (kind == kComplements)
        m_sessionMaps.clear();
    return text;
}

// ---- import jobs

void Synchronizer::startJob(std::unique_ptr<TProcessSurvey> job)
{
    m_jobs.push_back(std::move(job));
    scheduleDrain();
}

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

void Synchronizer::drain()
{
    // a job runs only between exchanges and never inside another job's request
    if (m_running || m_holds > 0)
        return;
    if (m_jobs.empty()) {
        emit jobsFinished();
        return;
    }
    std::unique_ptr<TProcessSurvey> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_running = true;
    try {
        job->ImportData(*this);
    } catch (const QuillonError& e) {
        ++m_failures;
        m_log.add(QStringLiteral("     ") + Scrub(e.message()));
    }
    m_running = false;
    scheduleDrain();
}

void Synchronizer::hold()
{
    ++m_holds;
}

void Synchronizer::release()
{
    if (m_holds > 0 && --m_holds == 0)
        scheduleDrain();
}

void Synchronizer::waitForJobs()
{
    while (jobsPending() && m_holds == 0) {
        QEventLoop loop;
        connect(this, &Synchronizer::jobsFinished, &loop, &QEventLoop::quit);
        scheduleDrain();
        loop.exec();
    }
}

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
    options.sessionId = SessionId;
    options.progress = [&](int percent) {
        const QString line = progressLine(DataKind, percent, 5);
        if (shown.isEmpty())
            lines << line;
        else
            for (QString& l : lines)
                l.replace(shown, line, Qt::CaseInsensitive);
        shown = line;
    };
    options.recordFailed = [&](const QString& message) {
        sync.addFailure();
        reportRecord(message);
    };
    const ImportOutcome out = ImportRecords(data.Conn, *Records, *Map, options);

    if (out.alreadyImported) {
        lines << QStringLiteral("     ") +
                     tr2(QStringLiteral("Sessão %1 (%2) já importada; não foi importada de novo"),
                         QStringLiteral("Session %1 (%2) was imported before and is not imported again"))
                         .arg(SessionId, DataKind);
        // the service kept the file because the delete was lost; the records are safe here
        if (!out.earlierFailed)
            SendDeleteRequest(sync);
    } else if (!out.committed) {
        sync.addFailure();
        lines << QStringLiteral("     ") + Synchronizer::Scrub(out.error);
    } else if (out.failed > 0) {
        lines << QStringLiteral("     ") +
                     tr2(QStringLiteral("%1 de %2 registros não foram gravados; a sessão %3 fica no serviço"),
                         QStringLiteral("%1 of %2 records were not stored; session %3 stays on the service"))
                         .arg(out.failed)
                         .arg(out.records)
                         .arg(SessionId);
    } else {
        SendDeleteRequest(sync);
    }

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
            if (ops.isEditing())
                ops.cancel();
            MessageDialog(e.message(), mtError, mbOK, 0);
        }
    }
    sync.log().add(lines.join(QStringLiteral("\r\n")));
    sync.log().add(QString());
}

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
    RespondentMap map;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& kind : {kResponses, kComplements}) {
        const QString path = IncludeTrailingPathDelimiter(SyncFolder()) + kind + QStringLiteral(".xml");
        if (!QFileInfo::exists(path))
            continue;
        RecordList records;
        QString error;
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                error = file.errorString();
            else
                ReadRecordFile(file, kind, records, &error);
        }
        if (!error.isEmpty()) {
            ++m_failures;
            // kept under another name, so it is not read again at every start
            const QString kept = path + QStringLiteral(".bad-") + timeTag();
            const bool renamed = QFile::rename(path, kept);
            m_log.add(QStringLiteral("   ") + path + QStringLiteral(": ") + error);
            m_log.add(QStringLiteral("   ") + (renamed ? tr2(QStringLiteral("Arquivo guardado como %1"),
                                                             QStringLiteral("The file is kept as %1"))
                                                       : tr2(QStringLiteral("O arquivo não pôde ser renomeado para %1"),
                                                             QStringLiteral("The file could not be renamed to %1")))
                                                  .arg(kept));
            continue;
        }
        QString shown;
        ImportOptions options;
        options.dataKind = kind;
        options.syncDate = now;
        options.progress = [&](int percent) {
            const QString line = progressLine(kind, percent, 3);
            if (shown.isEmpty())
                m_log.add(line);
            else
                m_log.replaceAll(shown, line);
            shown = line;
        };
        options.recordFailed = [&](const QString& message) {
            ++m_failures;
            reportRecord(message);
        };
        const ImportOutcome out = ImportRecords(m_data.Conn, records, map, options);
        if (!out.committed) {
            ++m_failures;
            m_log.add(QStringLiteral("   ") + path + QStringLiteral(": ") + Scrub(out.error));
            continue;
        }
        QFile::remove(path);
    }
    m_log.add(QString());
}

} // namespace quillon
