#include "EditingFixture.h"
#include "Folders.h"
#include "LanguageFormats.h"
#include "LoopbackHttpServer.h"
#include "MariaDbServer.h"
#include "SyncHold.h"
#include "UiHooks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>

namespace quillon::test {

// The window around an exchange with a sync service on loopback: what it shows before, during and
// after the import jobs of a download, and the files it leaves.
class SyncWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        networkUp = true;
        WindowTest::SetUp();
        ASSERT_TRUE(useDatabase());
        activate();
        ASSERT_TRUE(server.start());
        useLanguage("EN-US");
        appState().WebEndpoint = server.url();
        // the window's turns during long work, as the program gives them
        uiHooks().processEvents = [this] {
            if (onEvents)
                onEvents();
            QApplication::processEvents();
        };
        server.handler = [this](const HttpRequest& r) {
            if (r.body.contains("Delete"))
                return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>deleted</DataFile>"), 0};
            if (r.body.contains("<Request>Responses</Request>"))
                return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(sessions), 0};
            return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>uploaded</DataFile>"), 0};
        };
    }
    void TearDown() override
    {
        uiHooks().processEvents = nullptr;
        WindowTest::TearDown();
    }
    // Points the settings at the database of the test before the first activation.
    virtual bool useDatabase() { return true; }

    qlonglong insertRow(const QString& sql, const SqlParams& params = {})
    {
        data->Conn.exec(sql, params);
        return data->Conn.lastInsertId().toLongLong();
    }
    qlonglong storeSurvey(const QString& name)
    {
        return insertRow(QStringLiteral("INSERT INTO Surveys (Name) VALUES (:n)"), {{QStringLiteral("n"), name}});
    }
    qlonglong storeQuestion(qlonglong survey, int seq, const QString& summary)
    {
        return insertRow(QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, Question, FormType, "
                                        "Complete, Required) VALUES (:s, :q, :m, :t, 7, 0, 0)"),
                         {{QStringLiteral("s"), survey},
                          {QStringLiteral("q"), seq},
                          {QStringLiteral("m"), summary},
                          {QStringLiteral("t"), summary + QStringLiteral("?")}});
    }
    // Answers of `count` respondents from `first` on, one per question, stored at `when`.
    void storeAnswers(int first, int count, const QList<qlonglong>& questions, const QDateTime& when)
    {
        data->Conn.beginTransaction();
        for (int r = first; r < first + count; ++r)
            for (qlonglong q : questions)
                data->Conn.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) "
                                               "VALUES (:r, :q, 0, :a, :d)"),
                                {{QStringLiteral("r"), r},
                                 {QStringLiteral("q"), q},
                                 {QStringLiteral("a"), QStringLiteral("answer %1").arg(r)},
                                 {QStringLiteral("d"), when}});
        data->Conn.commit();
    }
    qlonglong count(const QString& sql) { return data->Conn.scalar(sql).toLongLong(); }
    qlonglong responses() { return count(QStringLiteral("SELECT COUNT(*) FROM Responses")); }
    // A device session of `respondents` respondents answering `question`, as the download reply holds it.
    static QByteArray session(int id, qlonglong question, int respondents)
    {
        QByteArray x = "<Session Id=\"" + QByteArray::number(id) + "\" Operator=\"op" + QByteArray::number(id) + "\">";
        for (int r = 1; r <= respondents; ++r)
            x += "<Responses><Respondent>" + QByteArray::number(r) + "</Respondent><Question>" +
                 QByteArray::number(question) + "</Question><Answer>device " + QByteArray::number(r) +
                 "</Answer></Responses>";
        return x + "</Session>";
    }
    void standOn(qlonglong survey)
    {
        data->TSurveys.refresh();
        ASSERT_TRUE(data->TSurveys.locate(QStringLiteral("RecId"), survey));
        window->RefreshEditorState();
        settle();
    }
    void showTab(QWidget* tab)
    {
        ASSERT_TRUE(window->PageControl1->isTabVisible(window->PageControl1->indexOf(tab)));
        window->PageControl1->setCurrentWidget(tab);
        settle();
    }
    void useLanguage(const char* language)
    {
        window->FlagClick(QLatin1String(language) == QLatin1String("EN-US") ? window->USAFlag : window->BrazilFlag);
        settle();
    }
    // One exchange as Activate runs it, upload or download; the import jobs are left waiting.
    void exchange(bool upload)
    {
        window->LabeledEdit1->setText(QStringLiteral("ana"));
        window->LabeledEdit3->setText(QStringLiteral("pw"));
        (upload ? window->grpSyncItem0 : window->grpSyncItem1)->setChecked(true);
        window->BtnActivateClick();
    }
    QString firstMemoLine() const { return window->MemoSync->toPlainText().split(QLatin1Char('\n')).first(); }
    QStringList messageTexts() const
    {
        QStringList out;
        for (const MessageRequest& m : messages)
            out << m.text;
        return out;
    }
    template <class Condition> static bool waitFor(Condition condition, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!condition() && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return condition();
    }

    // Import jobs queued by a download, then a worksheet run at once, before the window had a turn
    // to run them: they wait until the build has ended, and the table holds every respondent.
    void checkJobsWaitForTheWorksheet()
    {
        const QDate day(2026, 3, 1);
        const qlonglong survey = storeSurvey(QStringLiteral("Coffee"));
        const qlonglong drink = storeQuestion(survey, 1, QStringLiteral("Drink"));
        const qlonglong why = storeQuestion(survey, 2, QStringLiteral("Why"));
        storeAnswers(1, 400, {drink, why}, QDateTime(day, QTime(10, 0)));
        standOn(survey);
        showTab(window->TabSync);
        sessions = session(1, drink, 20) + session(2, drink, 20) + session(3, why, 20);
        exchange(false);
        ASSERT_TRUE(window->Sync().jobsPending()) << "the jobs wait for the window's next turn";
        const qlonglong before = responses();
        ASSERT_EQ(before, 800);

        window->PageControl1->setCurrentWidget(window->TabWorkSheet);
        window->DateTimePicker3->setDate(day);
        window->DateTimePicker4->setDate(day);
        answers = {mrNo}; // the grid, not the spreadsheet
        bool eventsInsideTheBuild = false;
        onEvents = [&] { eventsInsideTheBuild = eventsInsideTheBuild || data->Conn.inTransaction(); };
        window->BtnRunWorksheet->click();
        onEvents = nullptr;
        EXPECT_TRUE(eventsInsideTheBuild) << "the build let the window run while its transaction was open";
        EXPECT_EQ(responses(), before) << "the jobs wait until the run has ended";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Worksheet")), 400);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Worksheet")), 400);
        EXPECT_TRUE(window->Sync().jobsPending());

        // after the run the jobs have their turn, each in a transaction of its own
        ASSERT_TRUE(waitFor([&] { return !window->Sync().jobsPending(); }));
        ASSERT_TRUE(server.waitForRequests(1 + 3));
        EXPECT_EQ(responses(), before + 60);
        EXPECT_EQ(window->Sync().failures(), 0) << window->MemoSync->toPlainText().toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Worksheet")), 400);
    }

    LoopbackHttpServer server;
    QByteArray sessions;
    std::function<void()> onEvents;
};

TEST_F(SyncWindowTest, ImportJobsOfADownloadWaitForAWorksheetBuild)
{
    checkJobsWaitForTheWorksheet();
}

TEST_F(SyncWindowTest, ImportJobsWaitForTheReportAndForADeletion)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Tea"));
    const qlonglong q = storeQuestion(survey, 1, QStringLiteral("Why"));
    storeAnswers(1, 50, {q}, QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    storeAnswers(51, 50, {q}, QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    standOn(survey);
    showTab(window->TabResponses);
    showTab(window->TabSync);
    sessions = session(1, q, 10);

    // the report: runs while it reads, jobs after it
    exchange(false);
    ASSERT_TRUE(window->Sync().jobsPending());
    window->PageControl1->setCurrentWidget(window->TabReport);
    window->DateTimePicker1->setDate(QDate(2026, 3, 1));
    window->DateTimePicker2->setDate(QDate(2026, 3, 2));
    qlonglong seen = responses();
    onEvents = [&] { seen = std::max(seen, responses()); };
    window->BtnRunReport->click();
    onEvents = nullptr;
    EXPECT_EQ(seen, 100);
    EXPECT_FALSE(window->RichEdit1->toPlainText().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !window->Sync().jobsPending(); }));
    EXPECT_EQ(responses(), 110);

    // a deletion: the first day goes, the jobs of a later download only after it
    ASSERT_TRUE(server.waitForRequests(2));
    showTab(window->TabSync);
    sessions = session(2, q, 10);
    exchange(false);
    ASSERT_TRUE(window->Sync().jobsPending());
    window->PageControl1->setCurrentWidget(window->TabResponses);
    window->DBGridResponses->selectionModel()->select(window->DBGridResponses->model()->index(0, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    seen = 0;
    int turns = 0;
    onEvents = [&] {
        ++turns;
        seen = std::max(seen, count(QStringLiteral("SELECT COUNT(*) FROM Responses WHERE Answer LIKE 'device%'")));
    };
    window->BtnDelete->click();
    onEvents = nullptr;
    EXPECT_GT(turns, 0);
    EXPECT_EQ(seen, 10) << "only the first download's rows were there while the deletion ran";
    EXPECT_EQ(responses(), 60);
    EXPECT_EQ(window->Sync().failures(), 0) << window->MemoSync->toPlainText().toStdString();
    ASSERT_TRUE(waitFor([&] { return !window->Sync().jobsPending(); }));
    EXPECT_EQ(responses(), 70);
}

TEST_F(SyncWindowTest, AHoldEndsWhenItsScopeIsLeftByAnException)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Tea"));
    const qlonglong q = storeQuestion(survey, 1, QStringLiteral("Why"));
    standOn(survey);
    showTab(window->TabSync);
    sessions = session(1, q, 5);
    exchange(false);
    try {
        const SyncHold hold(window->Sync());
        settle();
        EXPECT_EQ(responses(), 0);
        throw std::runtime_error("the operation failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(waitFor([&] { return !window->Sync().jobsPending(); }));
    EXPECT_EQ(responses(), 5);
}

// After a download the list of collections shows what is stored, without leaving the tab and
// coming back.
TEST_F(SyncWindowTest, TheCollectionsListFollowsTheImportJobs)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Tea"));
    const qlonglong q = storeQuestion(survey, 1, QStringLiteral("Why"));
    const QDateTime now = QDateTime::currentDateTime();
    storeAnswers(1, 3, {q}, now);
    const qlonglong other = storeSurvey(QStringLiteral("Fresh"));
    const qlonglong otherQuestion = storeQuestion(other, 1, QStringLiteral("What"));
    standOn(survey);
    showTab(window->TabResponses);
    QAbstractItemModel* list = window->DBGridResponses->model();
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->index(0, 1).data().toLongLong(), 3);

    showTab(window->TabSync);
    sessions = session(1, q, 4);
    exchange(false);
    ASSERT_TRUE(waitFor([&] { return !window->Sync().jobsPending(); }));
    settle();
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->index(0, 1).data().toLongLong(), 7);
    EXPECT_EQ(data->QResponses.value(QStringLiteral("Records")).toLongLong(), 7);

    // a survey without collections gets its Responses tab with the first ones
    standOn(other);
    EXPECT_FALSE(window->PageControl1->isTabVisible(window->PageControl1->indexOf(window->TabResponses)));
    showTab(window->TabSync);
    sessions = session(2, otherQuestion, 2);
    exchange(false);
    ASSERT_TRUE(waitFor([&] { return !window->Sync().jobsPending(); }));
    settle();
    EXPECT_TRUE(window->PageControl1->isTabVisible(window->PageControl1->indexOf(window->TabResponses)));
    showTab(window->TabResponses);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->index(0, 1).data().toLongLong(), 2);
}

// Delete removes only what the list showed: a day whose count changed since is shown again and
// asked about again, in the user's language.
TEST_F(SyncWindowTest, DeleteAsksAgainWhenTheSelectedDaysChanged)
{
    struct Case
    {
        const char* language;
        int secondAnswer;
        QString question;
        qlonglong left;
    };
    const Case cases[] = {
        {"EN-US", mrNo,
         QStringLiteral("The collections of the selected dates changed since the list was shown; the list has been "
                        "updated. Delete all data collection for the selected dates?"),
         7},
        {"PT-BR", mrYes,
         QStringLiteral("As coletas das datas selecionadas mudaram desde que a lista foi mostrada; a lista foi "
                        "atualizada. Apagar todos os dados coletados nas datas selecionadas?"),
         2},
    };
    const QDate day1(2026, 3, 1), day2(2026, 3, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        data->Conn.exec(QStringLiteral("DELETE FROM Responses"));
        const qlonglong survey = storeSurvey(QStringLiteral("Tea"));
        const qlonglong q = storeQuestion(survey, 1, QStringLiteral("Why"));
        storeAnswers(1, 3, {q}, QDateTime(day1, QTime(9, 0)));
        storeAnswers(4, 2, {q}, QDateTime(day2, QTime(9, 0)));
        useLanguage(c.language);
        standOn(survey);
        showTab(window->TabResponses);
        QAbstractItemModel* list = window->DBGridResponses->model();
        ASSERT_EQ(list->rowCount(), 2);
        ASSERT_EQ(list->index(0, 1).data().toLongLong(), 3);
        // rows the list does not show yet: another program stored them
        storeAnswers(10, 2, {q}, QDateTime(day1, QTime(18, 0)));
        window->DBGridResponses->selectionModel()->select(list->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                                 QItemSelectionModel::Rows);
        messages.clear();
        answers = {mrYes, c.secondAnswer};
        window->BtnDelete->click();
        settle();
        const QStringList texts = messageTexts();
        ASSERT_EQ(texts.size(), 2) << qPrintable(texts.join('|'));
        EXPECT_EQ(texts[1], c.question);
        EXPECT_EQ(responses(), c.left);
        if (c.secondAnswer == mrNo) {
            // the list shows what is stored, the same day still selected
            EXPECT_EQ(list->index(0, 1).data().toLongLong(), 5);
            const QModelIndexList selected = window->DBGridResponses->selectionModel()->selectedRows();
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected[0].row(), 0);
            // asked again with the list up to date, the day goes at once
            messages.clear();
            answers = {mrYes};
            window->BtnDelete->click();
            settle();
            EXPECT_EQ(messageTexts().size(), 1) << qPrintable(messageTexts().join('|'));
            EXPECT_EQ(responses(), 2);
        }
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Responses WHERE Respondent IN (4, 5)")), 2);
        EXPECT_FALSE(window->LongOperation);
    }
}

TEST_F(SyncWindowTest, DeleteOfADayThatIsGoneDeletesNothing)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Tea"));
    const qlonglong q = storeQuestion(survey, 1, QStringLiteral("Why"));
    storeAnswers(1, 3, {q}, QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    storeAnswers(4, 2, {q}, QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    standOn(survey);
    showTab(window->TabResponses);
    QAbstractItemModel* list = window->DBGridResponses->model();
    window->DBGridResponses->selectionModel()->select(list->index(0, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    data->Conn.exec(QStringLiteral("DELETE FROM Responses WHERE Respondent <= 3"));
    messages.clear();
    answers = {mrYes};
    window->BtnDelete->click();
    settle();
    EXPECT_EQ(messageTexts().value(1),
              QStringLiteral("The selected collections no longer exist; the list has been updated."));
    EXPECT_EQ(responses(), 2);
    EXPECT_EQ(list->rowCount(), 1);
}

// The titles naming the current survey follow a language switch, which puts the tables on their
// first rows: the Synchronization tab names the survey that an upload then sends.
TEST_F(SyncWindowTest, AfterALanguageSwitchTheTitleNamesTheSurveyThatIsSent)
{
    storeQuestion(storeSurvey(QStringLiteral("Alpha")), 1, QStringLiteral("A"));
    const qlonglong second = storeSurvey(QStringLiteral("Beta"));
    storeQuestion(second, 1, QStringLiteral("B"));
    standOn(second);
    showTab(window->TabSync);
    ASSERT_EQ(window->BoxSync->title().trimmed(), QStringLiteral("Beta"));

    window->F10HotKey();
    settle();
    ASSERT_EQ(appState().AppLanguage, QStringLiteral("PT-BR"));
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSync);
    const QString named = window->BoxSync->title().trimmed();
    EXPECT_EQ(named, data->TSurveys.value(QStringLiteral("Name")).toString());
    for (QGroupBox* box : {window->BoxReport, window->BoxWorkSheet, window->BoxQuestions, window->BoxComplete})
        EXPECT_EQ(box->title().trimmed(), named) << qPrintable(box->objectName());

    exchange(true);
    ASSERT_EQ(server.requests.size(), 5);
    const QByteArray surveys = server.requests[0].parts().value(2).content;
    EXPECT_TRUE(surveys.contains("<Name>" + named.toUtf8() + "</Name>")) << surveys.toStdString();
}

// The probe line names the sync service that does not answer, and Activate comes back by itself
// when it answers again, while the Synchronization tab is shown.
TEST_F(SyncWindowTest, TheProbeLineBlamesTheServiceAndActivateReturnsWithIt)
{
    standOn(storeSurvey(QStringLiteral("Tea")));
    QTcpServer service;
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost, 0));
    const quint16 port = service.serverPort();
    appState().WebEndpoint = QStringLiteral("http://127.0.0.1:%1/Quillon/websync.asp").arg(port);
    // the endpoint's own host and port by TCP connect, held back while the test says so
    const auto gate = std::make_shared<QSemaphore>(1000);
    window->probe()->setProbeFunction([port, gate](const QString&) {
        if (!gate->tryAcquire(1, 5000))
            return false;
        return TcpConnectProbe(QStringLiteral("127.0.0.1"), port, 1000);
    });
    window->ProbeTimer->setInterval(50);
    showTab(window->TabSync);
    EXPECT_TRUE(window->ProbeTimer->isActive());
    ASSERT_TRUE(waitFor([&] { return window->BtnActivate->isEnabled(); }));
    EXPECT_EQ(firstMemoLine(), QStringLiteral("> This application can synchronize Quillon devices via Web Service."));

    // a probe that hangs keeps the window going: it runs on the monitor's worker
    gate->acquire(gate->available());
    ASSERT_TRUE(waitFor([&] { return window->probe()->busy(); }));
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(10);
    EXPECT_TRUE(waitFor([&] { return turns >= 5; }, 3000));
    EXPECT_TRUE(window->probe()->busy());
    gate->release(1000);

    service.close();
    ASSERT_TRUE(waitFor([&] { return !window->BtnActivate->isEnabled(); }));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    ASSERT_TRUE(waitFor([&] { return firstMemoLine().contains(address); }));
    EXPECT_EQ(firstMemoLine(),
              QStringLiteral("> The sync service at %1 is not answering. Synchronization unavailable!").arg(address));
    useLanguage("PT-BR");
    showTab(window->TabSync);
    EXPECT_EQ(firstMemoLine(),
              QStringLiteral("> O serviço de sincronização em %1 não está respondendo. Sincronização indisponível!")
                  .arg(address));
    // with no network at all the network is what is missing
    networkUp = false;
    EXPECT_TRUE(waitFor(
        [&] { return firstMemoLine() == QStringLiteral("> Sem conexão à Internet. Sincronização indisponível!"); }));
    networkUp = true;

    ASSERT_TRUE(service.listen(QHostAddress::LocalHost, port));
    EXPECT_TRUE(waitFor([&] { return window->BtnActivate->isEnabled(); }));
    EXPECT_TRUE(waitFor([&] {
        return firstMemoLine() ==
               QStringLiteral("> Esta aplicação pode sincronizar dispositivos Quillon via Web Service.");
    }));

    // no probing once another tab is shown
    showTab(window->TabSurveys);
    EXPECT_FALSE(window->ProbeTimer->isActive());
}

// The files that hold passwords are owner-only whatever the umask, and so is the data folder that
// the program makes; a folder the user chose keeps its own mode.
class PrivateFilesTest : public SyncWindowTest
{
protected:
    void SetUp() override
    {
        m_mask = ::umask(0);
        SyncWindowTest::SetUp();
    }
    void TearDown() override
    {
        SyncWindowTest::TearDown();
        ::umask(m_mask);
    }
    static int modeOf(const QString& path)
    {
        struct stat st = {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }

private:
    mode_t m_mask = 022;
};

TEST_F(PrivateFilesTest, PasswordFilesAndTheDataFolderAreOwnerOnly)
{
    const QString folder = home() + QStringLiteral("/Documents/Quillon");
    EXPECT_EQ(modeOf(folder), 0700);
    const QString db = folder + QStringLiteral("/Quillon.db");
    EXPECT_EQ(modeOf(db), 0600);
    // the engine's journal files of the open database
    for (const char* journal : {"-wal", "-shm"})
        EXPECT_EQ(modeOf(db + QLatin1String(journal)), 0600) << journal;

    const qlonglong survey = storeSurvey(QStringLiteral("Tea"));
    storeQuestion(survey, 1, QStringLiteral("Why"));
    standOn(survey);
    showTab(window->TabSync);
    exchange(true);
    ASSERT_EQ(server.requests.size(), 5);
    for (const char* file : {"Surveys.xml", "Questions.xml", "Choices.xml", "Conditionals.xml", "Operators.xml"}) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(file);
        EXPECT_EQ(modeOf(path), 0600) << file;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("Password=\"pw\"")) << file;
    }
    // the same once more: replacing a document keeps it owner-only
    exchange(true);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Surveys.xml")), 0600);

    // the compacted copy that replaces the database file
    data->CompactAndReopen();
    EXPECT_EQ(modeOf(db), 0600);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), 1);

    // a folder of the user's: the new database in it is owner-only, the folder keeps its mode
    const QString chosen = home() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkdir(chosen));
    ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 0755), 0);
    window->PageControl1->setCurrentWidget(window->TabSurveys);
    window->BitBtn1Click();
    window->LabeledEdit2->setText(chosen);
    answers = {mrYes};
    window->BitBtn2Click();
    ASSERT_EQ(appState().DbDatabase, chosen + QStringLiteral("/Quillon.db"));
    EXPECT_EQ(modeOf(chosen + QStringLiteral("/Quillon.db")), 0600);
    EXPECT_EQ(modeOf(chosen), 0755);
}

class DataFolderTest : public TestHome
{
};

TEST_F(DataFolderTest, AnExistingDefaultFolderKeepsItsMode)
{
    const QString folder = home() + QStringLiteral("/Documents/Quillon");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    SetUpFolders();
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_FALSE(CreateOwnerOnlyFolder(folder));
}

// The same waiting on a MariaDB server, where a job's START TRANSACTION inside the build would
// commit the half-built worksheet.
class MariaDbSyncWindowTest : public SyncWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        if (mariadb() || !whyNot().isEmpty())
            return;
        mariadb() = new MariaDbServer;
        if (!mariadb()->start(&whyNot())) {
            delete mariadb();
            mariadb() = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete mariadb();
        mariadb() = nullptr;
    }
    void SetUp() override
    {
        if (!mariadb()) {
            // the project's own test command installs the server; there its absence is a failure
            if (qEnvironmentVariableIsSet("QUILLON_REQUIRE_MARIADB"))
                FAIL() << whyNot().toStdString();
            GTEST_SKIP() << whyNot().toStdString();
        }
        SyncWindowTest::SetUp();
    }
    void TearDown() override
    {
        if (window)
            SyncWindowTest::TearDown();
    }
    bool useDatabase() override
    {
        static int databases = 0;
        const QString settings = mariadb()->createDatabase(QStringLiteral("quillon_window_%1").arg(++databases));
        QFile ini(appState().IniFileName);
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write(settings.toUtf8());
        return true;
    }
    static MariaDbServer*& mariadb()
    {
        static MariaDbServer* running = nullptr;
        return running;
    }
    static QString& whyNot()
    {
        static QString reason;
        return reason;
    }
};

TEST_F(MariaDbSyncWindowTest, ImportJobsOfADownloadWaitForAWorksheetBuild)
{
    ASSERT_TRUE(appState().IsMySql);
    checkJobsWaitForTheWorksheet();
}

} // namespace quillon::test
