/*
 * Builds the Synchronization tab and runs the exchange with the web service. The tab's log is held
 * twice: a SyncLog that the synchronizer writes to, and the memo the user sees. The log's changed
 * signal rewrites the memo, and text written straight into the memo is read back into the log,
 * with m_memoWriting keeping the two from echoing each other. Activate probes the service while it
 * waits, saves changed credentials, and runs an upload or a download through a Synchronizer that
 * is created on first use. Deactivate either stops a request that is waiting or turns
 * synchronization off.
 */
#include "UMainProg.h"

#include "AppState.h"
#include "Errors.h"
#include "MessageDialog.h"
#include "Reachability.h"
#include "SyncHold.h"
#include "SyncLog.h"
#include "Synchronizer.h"
#include "UDataModule.h"
#include "UiHooks.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace quillon {

void TMainProg::BuildTabSync()
{
    TabSync = NewTabSheet(PageControl1, QStringLiteral("TabSync"), QStringLiteral("Synchronization"));
    BoxSync = NewBoxWithPanel(TabSync, QStringLiteral("BoxSync"), QStringLiteral("Panel5"), &Panel5, 5);
    PanelSync = new Panel(QStringLiteral("PanelSync"), Panel5);
    // 86 pixels holds the buttons, which end at y 75, and the user box, which is 71 high.
    PanelSync->setFixedHeight(86);
    MemoSync = new QPlainTextEdit(Panel5);
    MemoSync->setObjectName(QStringLiteral("MemoSync"));
    MemoSync->setReadOnly(true);
    Panel5->layout()->addWidget(PanelSync);
    Panel5->layout()->addWidget(MemoSync);

    grpSync = new QGroupBox(QStringLiteral(" Synchronization "), PanelSync);
    grpSync->setObjectName(QStringLiteral("grpSync"));
    grpSync->setGeometry(0, 0, 421, 41);
    auto* row = new QHBoxLayout(grpSync);
    row->setContentsMargins(8, 2, 8, 2);
    grpSyncItem0 = new QRadioButton(QStringLiteral("Upload Survey's Questions to Web"), grpSync);
    grpSyncItem0->setObjectName(QStringLiteral("grpSyncItem0"));
    grpSyncItem1 = new QRadioButton(QStringLiteral("Download Responses from Web"), grpSync);
    grpSyncItem1->setObjectName(QStringLiteral("grpSyncItem1"));
    row->addWidget(grpSyncItem0);
    row->addWidget(grpSyncItem1);

    BtnActivate = new QPushButton(QStringLiteral("Activate"), PanelSync);
    BtnActivate->setObjectName(QStringLiteral("BtnActivate"));
    BtnActivate->setGeometry(5, 50, 85, 25);
    BtnDeactivate = new QPushButton(QStringLiteral("Deactivate"), PanelSync);
    BtnDeactivate->setObjectName(QStringLiteral("BtnDeactivate"));
    BtnDeactivate->setGeometry(95, 50, 85, 25);

    BoxUserId = new QGroupBox(QStringLiteral(" Norvane's User "), PanelSync);
    BoxUserId->setObjectName(QStringLiteral("BoxUserId"));
    BoxUserId->setGeometry(451, 0, 295, 71);
    LabeledEdit1Label = NewLabel(BoxUserId, QStringLiteral("LabeledEdit1Label"), QStringLiteral("User's Id"), 10, 20);
    LabeledEdit1 = new QLineEdit(BoxUserId);
    LabeledEdit1->setObjectName(QStringLiteral("LabeledEdit1"));
    LabeledEdit1->setGeometry(10, 36, 130, 21);
    LabeledEdit3Label = NewLabel(BoxUserId, QStringLiteral("LabeledEdit3Label"), QStringLiteral("Password"), 155, 20);
    LabeledEdit3 = new QLineEdit(BoxUserId);
    LabeledEdit3->setObjectName(QStringLiteral("LabeledEdit3"));
    LabeledEdit3->setGeometry(155, 36, 130, 21);
    LabeledEdit3->setEchoMode(QLineEdit::Password);
    // Wiring needs the memo and the two buttons built above to exist.
    WireTabSync();
}

} // namespace quillon

namespace quillon {

void TMainProg::WireTabSync()
{
    // Sync() hands *MemoLog to the Synchronizer, so this must run before Sync() is first called.
    MemoLog = new SyncLog(this);
    connect(MemoLog, &SyncLog::changed, this, &TMainProg::ShowSyncLog);
    // A reply that queued import jobs writes its line after queuing them, and each job writes its
    // lines as it ends: the list of collections is read again once they have all run.
    connect(MemoLog, &SyncLog::changed, this, [this] {
        if (Syncer && Syncer->jobsPending())
            m_importsSeen = true;
    });
    connect(MemoSync, &QPlainTextEdit::textChanged, this, &TMainProg::MemoSyncChange);
    connect(BtnActivate, &QPushButton::clicked, this, &TMainProg::BtnActivateClick);
    connect(BtnDeactivate, &QPushButton::clicked, this, &TMainProg::BtnDeactivateClick);
    // while a request waits, Deactivate is the one control that takes a click: it stops the exchange
    SetAbortControl(BtnDeactivate);
    // FormActivate calls this when a Responses.xml file is waiting in the data folder.
    ImportPendingFiles = [this] {
        guarded([this] {
            // The memo's current text, including the probe line, becomes the log, so the import's
            // lines follow it instead of replacing it.
            LoadSyncLogFromMemo();
            // a refused record is shown in a box while the file's transaction is open
            const SyncHold hold(Sync());
            Sync().ImportPendingFiles();
            m_importsSeen = true;
        });
    };
}

Synchronizer& TMainProg::Sync()
{
    // Created once and owned by the window; jobsFinished is connected only on that first creation.
    if (!Syncer) {
        Syncer = new Synchronizer(*Data(), *MemoLog, this);
        connect(Syncer, &Synchronizer::jobsFinished, this, &TMainProg::ImportJobsFinished);
    }
    return *Syncer;
}

void TMainProg::LoadSyncLogFromMemo()
{
    const QString text = MemoSync->toPlainText();
    // Without the blocker, setLines would emit changed and rewrite the memo with the same text,
    // moving its cursor.
    const QSignalBlocker blocker(MemoLog);
    // QString::split on an empty string gives one empty line, so an empty memo becomes an empty
    // list instead.
    MemoLog->setLines(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
}

void TMainProg::ShowSyncLog()
{
    // setPlainText emits textChanged; the flag makes MemoSyncChange ignore this write, which came
    // from the log.
    m_memoWriting = true;
    MemoSync->setPlainText(MemoLog->lines().join(QLatin1Char('\n')));
    MemoSync->moveCursor(QTextCursor::End);
    MemoSync->ensureCursorVisible();
    m_memoWriting = false;
}

void TMainProg::MemoSyncChange()
{
    if (m_memoWriting)
        return;
    // Text written straight into the memo (the probe line, a language switch) is what the log
    // continues from; it keeps to the same length.
    const QString text = MemoSync->toPlainText();
    QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    const qsizetype before = lines.size();
    SyncLog::Trim(lines, SyncLog::kDefaultLimit);
    {
        const QSignalBlocker blocker(MemoLog);
        MemoLog->setLines(lines);
    }
    // The memo is rewritten only when Trim dropped lines; otherwise it already shows what the log
    // holds.
    if (lines.size() != before)
        ShowSyncLog();
}

bool TMainProg::ProbeNow()
{
    bool result = false;
    bool answered = false;
    QEventLoop loop;
    const auto c = connect(Probe, &ReachabilityMonitor::finished, &loop, [&](bool available) {
        result = available;
        answered = true;
        loop.quit();
    });
    Probe->probe();
    // A probe that answers at once has already set answered; calling exec then would wait for a
    // second answer that may never come, because quit before exec has no effect.
    if (!answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The lambda holds references to locals of this call; a later answer from the probe timer must
    // not reach them.
    disconnect(c);
    return result;
}

void TMainProg::BtnActivateClick()
{
    AppState& s = appState();
    // InternetAvailable also marks synchronization as active, so a second Activate does nothing.
    if (s.InternetAvailable)
        return;
    LoadSyncLogFromMemo();
    Synchronizer& sync = Sync();
    // Import jobs of an earlier download wait until this exchange has ended.
    const SyncHold hold(sync);
    sync.clearStop();
    // While this is set, BtnDeactivateClick stops the waiting request instead of deactivating.
    m_exchanging = true;
    try {
        // The probe's answer turns synchronization on or off; the editor refresh then enables or
        // disables the controls to match.
        s.InternetAvailable = ProbeNow();
        RefreshEditorState();
        // The ini file is written only when either field differs from what was saved.
        if (LabeledEdit1->text() != s.WebUsername || LabeledEdit3->text() != s.WebPassword) {
            s.WebUsername = LabeledEdit1->text();
            s.WebPassword = LabeledEdit3->text();
            Data()->WriteIniFile();
        }
        if (s.WebUsername.isEmpty() || s.WebPassword.isEmpty()) {
            Beep();
            MemoLog->add(
                QStringLiteral("> ") +
                tr2(QStringLiteral("Usuário ou senha inválida"), QStringLiteral("Invalid username or password")) +
                QStringLiteral("!"));
            // Empty credentials stop the exchange here, and the click ends as a deactivation
            // below.
            s.InternetAvailable = false;
        }
        if (s.InternetAvailable) {
            sync.WriteStartLines();
            // With neither option ticked, only the start lines are written; FormCreate ticks the
            // upload option.
            if (grpSyncItem0->isChecked())
                sync.RunUpload();
            else if (grpSyncItem1->isChecked())
                sync.RunDownload();
        }
        // Cleared before the call below, so that call takes the deactivate path and not Stop.
        m_exchanging = false;
        MemoLog->add(QString());
        BtnDeactivateClick();
    } catch (const QuillonError& e) {
        // InternetAvailable keeps whatever value it had when the error was thrown.
        m_exchanging = false;
        // the synchronization stays active until Deactivate is pressed
        SetCursor(CursorShape::Default);
        ShowException(e.message(), e.helpContext());
    }
}

void TMainProg::BtnDeactivateClick()
{
    if (m_exchanging) {
        // pressed while a request waits: the request ends at once, and the click that started the
        // exchange then ends it as always
        Sync().Stop();
        return;
    }
    // The log gets one blank line, the deactivation message, and then three more blank lines.
    appState().InternetAvailable = false;
    MemoLog->add(QString());
    MemoLog->add(tr2(QStringLiteral("> Suporte à sincronização desativado."),
                     QStringLiteral("> Synchronization support deactivated.")));
    for (int i = 0; i < 3; ++i)
        MemoLog->add(QString());
    // Each open table among questions, choices and conditionals goes back to its first row.
    if (TData* d = Data())
        for (Dataset* ds : {&d->TQuestions, &d->TChoices, &d->TConditionals})
            if (ds->active())
                ds->first();
    RefreshEditorState();
}

} // namespace quillon
