#pragma once

#include "SyncDocuments.h"
#include "SyncLog.h"
#include "SyncTransport.h"
#include "UProcess.h"
#include "UiHooks.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

namespace quillon {

class TData;
class Synchronizer;

// One import job: the records of one data kind of one device session. Jobs run one at a time on
// the thread of the synchronizer, in the order they were started, once the exchange that made
// them has ended.
class TProcessSurvey
{
public:
    QString OperatorUser;
    QString DataKind;
    QString SessionId;
    std::shared_ptr<RecordList> Records;
    // The session as it is recognised: service, web user, Id and the digest of what it holds.
    SessionKey Key;

    void ImportData(Synchronizer& sync);
    // True when the service confirmed the delete.
    bool SendDeleteRequest(Synchronizer& sync);
};

// The exchange with the sync service, shared by the window and the command line: the upload of
// the current survey, the download and its import jobs, the reply handler and the start-up import.
// Everything is written to the sync log.
class Synchronizer : public QObject
{
    Q_OBJECT
public:
    Synchronizer(TData& data, SyncLog& log, QObject* parent = nullptr);
    ~Synchronizer() override;

    TData& data() { return m_data; }
    SyncLog& log() { return m_log; }

    // The lines that open a synchronization.
    void WriteStartLines();
    // The upload direction: its line, then the five steps.
    void RunUpload();
    void UploadSurvey();
    void UploadQuestions();
    void UploadChoices();
    void UploadConditionals();
    void UploadOperators();
    // The download direction: the request and its reply; the import jobs start afterwards.
    void RunDownload();

    void HandleServiceReply(const QByteArray& reply);
    void HandleServiceReply(const QString& reply);
    // The log text of the sessions of the last reply for one data kind; starts their import jobs.
    QString ProcessSessions(const QString& kind);

    // The import files of the data folder.
    void ImportPendingFiles();

    // Jobs wait while an exchange is held; releasing the last hold lets them run.
    void hold();
    void release();
    bool jobsPending() const { return !m_jobs.empty() || m_running; }
    // Runs the event loop until every job has run (the command line waits here).
    void waitForJobs();

    // Failures of the exchanges since the last reset: an error reply, a failed request, a record
    // that was not stored, a reply or file that could not be read.
    int failures() const { return m_failures; }
    void resetFailures() { m_failures = 0; }
    void addFailure() { ++m_failures; }

    // Deactivate: the request in progress is cancelled and the jobs not yet run are dropped, so
    // what was committed stays, nothing else is stored and no delete is sent for it.
    void Stop();
    bool stopRequested() const { return m_stopRequested; }
    // A new exchange starts without the stop of the last one.
    void clearStop()
    {
        m_stopRequested = false;
        ClearAbortRequest();
    }

    // Masks the credentials in a text that came from outside before it reaches the log: the
    // values that stand where credentials stand, and the password wherever it stands alone.
    static QString Scrub(const QString& text);

    // The service and web user of the settings, as sessions are recognised by.
    static SessionKey ServiceKey();

signals:
    void jobsFinished();

private:
    void writeReplyLog();
    void startJob(std::unique_ptr<TProcessSurvey> job);
    void scheduleDrain();
    void drain();
    void upload(const QString& table, const QString& line, CursorShape cursor, Dataset& ds, AffectRecords affect);
    void updateOperator(const SessionInfo& session, const QString& deviceText);

    TData& m_data;
    SyncLog& m_log;
    ServiceReply m_reply; // the last reply, read once: what the shared document held
    std::deque<std::unique_ptr<TProcessSurvey>> m_jobs;
    QSet<int> m_refusedSessions; // sessions of the last reply reported and kept on the service
    bool m_running = false;
    bool m_drainScheduled = false;
    int m_holds = 0;
    int m_failures = 0;
    bool m_stopRequested = false;
};

// The data folder of the exchange: the folder of the database file, or the documents folder for a
// server database.
QString SyncFolder();

} // namespace quillon
