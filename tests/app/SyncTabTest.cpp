/*
 * Drives the Synchronization tab against a loopback HTTP server whose handler each test sets,
 * checking what the memo, the buttons and the tables show. The tests cover the ordered lines of an
 * upload and a download with a delayed reply that keeps the event loop turning and ignores a
 * second click. They also cover Deactivate stopping a slow request, empty credentials ending at
 * once, and a memo that keeps its newest 8192 characters. The fixture turns the network on,
 * switches to English and points the endpoint at the server. PendingImportTest checks that a
 * response file left in the data folder is imported at first activation.
 */
#include "EditingFixture.h"
#include "LoopbackHttpServer.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace quillon::test {

class SyncTabTest : public EditingTest
{
protected:
    // networkUp is set before EditingTest::SetUp so that the window's activation already sees the
    // network; the endpoint is taken only after the server is listening.
    void SetUp() override
    {
        networkUp = true;
        EditingTest::SetUp();
        ASSERT_TRUE(server.start());
        useLanguage("EN-US");
        appState().WebEndpoint = server.url();
    }
    // Splits the memo on newline; text that ends in a newline yields a trailing empty string,
    // which the upload expectation counts as blank lines.
    QStringList memoLines() const { return window->MemoSync->toPlainText().split(QLatin1Char('\n')); }
    void credentials(const QString& user, const QString& password)
    {
        window->LabeledEdit1->setText(user);
        window->LabeledEdit3->setText(password);
    }
    // Records each request and answers through handler; the last field of an answer is a reply
    // delay in milliseconds, as the 1500 and 60000 of the download tests use.
    LoopbackHttpServer server;
};

TEST_F(SyncTabTest, AnUploadWritesTheStepsAndTheirRepliesInOrder)
{
    // The leading spaces are trimmed before the memo names the survey, which shows "Market".
    const qlonglong survey = storeSurvey(QStringLiteral("  Market"));
    storeQuestion(survey, 1, QStringLiteral("Age"));
    storeQuestion(survey, 2, QStringLiteral("Brand"));
    standOn(survey);
    showTab(window->TabSync);
    // The stored credentials differ from the edited ones, so the test can see the new password
    // saved before any request.
    appState().WebUsername = QStringLiteral("ana");
    appState().WebPassword = QStringLiteral("old");
    credentials(QStringLiteral("ana"), QStringLiteral("new-pw"));
    QString iniAtFirstRequest;
    // Captures the settings file at the first request only, to prove it was already written. Each
    // reply names the uploaded file from part 2, path stripped, and its byte count, which the memo
    // echoes.
    server.handler = [&](const HttpRequest& r) {
        if (iniAtFirstRequest.isEmpty()) {
            QFile ini(appState().IniFileName);
            if (ini.open(QIODevice::ReadOnly))
                iniAtFirstRequest = QString::fromUtf8(ini.readAll());
        }
        const auto parts = r.parts();
        // With no slash, lastIndexOf gives -1 and mid(0) keeps the whole name.
        const QByteArray name = parts.value(2).fileName.mid(parts.value(2).fileName.lastIndexOf('/') + 1);
        return HttpAnswer{200, "OK", "text/xml",
                          ServiceReplyXml("<DataFile>" + name + "</DataFile><TotalBytes>" +
                                          QByteArray::number(parts.value(2).content.size()) + "</TotalBytes>"),
                          0};
    };
    window->grpSyncItem0->setChecked(true);
    const QStringList before = memoLines();
    QTest::mouseClick(window->BtnActivate, Qt::LeftButton);
    settle();

    // Builds the memo line expected for a reply; the size is read from the file the upload left in
    // the data folder, so it matches the TotalBytes the handler counted.
    const auto reply = [this](const char* file) {
        const qint64 size = QFileInfo(appState().DataFolder + QLatin1Char('/') + QLatin1String(file)).size();
        return QStringLiteral("     Quillon WS version 2.1: %1 (%2 bytes)").arg(QLatin1String(file)).arg(size);
    };
    // The files go up one request each, in the order Surveys, Questions, Choices, Conditionals,
    // Operators; "2 Questions" and "0 Operators" are the stored counts.
    const QStringList expected =
        before + QStringList{"> Active Internet connection!",
                             "> Ready to start synchronization with Quillon Android devices via Web Service.",
                             "> Preparing to upload questionary to mobile devices...",
                             "",
                             "> Preparing the Survey\"Market\"...",
                             reply("Surveys.xml"),
                             "> Preparing 2 Questions...",
                             reply("Questions.xml"),
                             "> Preparing their Choices...",
                             reply("Choices.xml"),
                             "> Preparing Conditionals...",
                             reply("Conditionals.xml"),
                             "> Preparing 0 Operators...",
                             reply("Operators.xml"),
                             "",
                             "",
                             "> Synchronization support deactivated.",
                             "",
                             "",
                             ""};
    EXPECT_EQ(memoLines(), expected) << window->MemoSync->toPlainText().toStdString();
    ASSERT_EQ(server.requests.size(), 5);
    // the changed password reached the settings file before anything was sent
    EXPECT_TRUE(iniAtFirstRequest.contains(QLatin1String("Username=ana"))) << iniAtFirstRequest.toStdString();
    // The settings file is expected to carry the new password Base64-encoded.
    EXPECT_TRUE(iniAtFirstRequest.contains(QLatin1String(QByteArray("new-pw").toBase64())));
    // Part 1 of the first request carries the password itself; the memo must never show it.
    EXPECT_EQ(server.requests[0].parts().value(1).content, "new-pw");
    EXPECT_FALSE(window->MemoSync->toPlainText().contains(QLatin1String("new-pw")));
    // the synchronization has ended: the tabs are back, the cursors on the first rows
    EXPECT_FALSE(appState().InternetAvailable);
    EXPECT_TRUE(window->BtnActivate->isEnabled());
    EXPECT_FALSE(window->BtnDeactivate->isEnabled());
    EXPECT_TRUE(visibleTabs().contains(QStringLiteral("TabSurveys")));
    EXPECT_EQ(data->TQuestions.recNo(), 1);
}

// The reply is delayed 1500 ms. A 50 ms ticker counts event-loop turns while BtnActivateClick
// waits, and a timer at 500 ms samples the state mid-wait and clicks again. At least 10 ticks
// means the loop ran through the wait, and a single request means the second click started
// nothing.
TEST_F(SyncTabTest, TheWindowKeepsPaintingWhileADownloadWaitsAndASecondClickDoesNothing)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    storeQuestion(survey, 1, QStringLiteral("Age"));
    standOn(survey);
    showTab(window->TabSync);
    credentials(QStringLiteral("ana"), QStringLiteral("pw"));
    server.handler = [](const HttpRequest& r) {
        // The delete request that follows an import is told apart by its body and answered without
        // delay.
        if (r.body.contains("Delete"))
            return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml("<DataFile>Responses_1.xml</DataFile>"), 0};
        return HttpAnswer{200, "OK", "text/xml",
                          ServiceReplyXml("<Session Id=\"1\" Operator=\"op1\"><Responses><Respondent>1</Respondent>"
                                          "<Question>1</Question><Answer>40</Answer></Responses></Session>"),
                          1500};
    };
    window->grpSyncItem1->setChecked(true);
    bool activeSeen = false, activateEnabled = true, surveysTabShown = true;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QTimer::singleShot(500, [&] {
        activeSeen = appState().InternetAvailable;
        activateEnabled = window->BtnActivate->isEnabled();
        surveysTabShown = visibleTabs().contains(QStringLiteral("TabSurveys"));
        window->BtnActivateClick(); // a second exchange must not start
    });
    window->BtnActivateClick();
    ticker.stop();
    EXPECT_TRUE(activeSeen);
    EXPECT_FALSE(activateEnabled);
    EXPECT_FALSE(surveysTabShown);
    EXPECT_GE(ticks, 10) << "the event loop ran while the request waited";
    EXPECT_EQ(server.requests.size(), 1);
    // the import runs once the click has returned
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 0);
    ASSERT_TRUE(server.waitForRequests(2));
    settle();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 1);
    EXPECT_TRUE(window->MemoSync->toPlainText().contains(QLatin1String("[1] op1: 1 records")));
    EXPECT_TRUE(window->MemoSync->toPlainText().contains(QLatin1String("> Processing collected data by op1...")));
}

// The 60 s delay keeps the request open. At 400 ms a click on the upload option must be refused
// while Deactivate is enabled and stops the request. One request and no stored responses show that
// nothing was imported or deleted.
TEST_F(SyncTabTest, DeactivateStopsTheRequestInProgressAndOtherClicksWaitForIt)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    storeQuestion(survey, 1, QStringLiteral("Age"));
    standOn(survey);
    showTab(window->TabSync);
    credentials(QStringLiteral("ana"), QStringLiteral("pw"));
    // the service takes a minute over its reply
    server.handler = [](const HttpRequest&) {
        return HttpAnswer{200, "OK", "text/xml",
                          ServiceReplyXml("<Session Id=\"1\" Operator=\"op1\"><Responses><Respondent>1</Respondent>"
                                          "<Question>1</Question><Answer>40</Answer></Responses></Session>"),
                          60000};
    };
    window->grpSyncItem1->setChecked(true);
    bool deactivateEnabled = false;
    QTimer::singleShot(400, [&] {
        // a click on anything else is not taken while the request waits
        QTest::mouseClick(window->grpSyncItem0, Qt::LeftButton);
        deactivateEnabled = window->BtnDeactivate->isEnabled();
        QTest::mouseClick(window->BtnDeactivate, Qt::LeftButton);
    });
    QTest::mouseClick(window->BtnActivate, Qt::LeftButton);
    settle();
    EXPECT_TRUE(deactivateEnabled);
    EXPECT_TRUE(window->grpSyncItem1->isChecked()) << "the other click was taken during the wait";
    const QString memo = window->MemoSync->toPlainText();
    EXPECT_TRUE(memo.contains(QLatin1String("Stopped by the user."))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QLatin1String("> Synchronization stopped by the user"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QLatin1String("Read timed out"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QLatin1String("> Synchronization support deactivated.")));
    EXPECT_FALSE(appState().InternetAvailable);
    EXPECT_EQ(server.requests.size(), 1) << "no delete for what was not stored";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 0);
}

// An empty password ends the attempt before the connection line: one beep, the invalid-credentials
// line, no request and InternetAvailable false.
TEST_F(SyncTabTest, EmptyCredentialsEndTheSynchronizationAtOnce)
{
    standOn(storeSurvey(QStringLiteral("Market")));
    showTab(window->TabSync);
    credentials(QStringLiteral("ana"), QString());
    const int beepsBefore = beeps;
    QTest::mouseClick(window->BtnActivate, Qt::LeftButton);
    settle();
    EXPECT_EQ(beeps, beepsBefore + 1);
    EXPECT_TRUE(memoLines().contains(QStringLiteral("> Invalid username or password!")));
    EXPECT_FALSE(memoLines().contains(QStringLiteral("> Active Internet connection!")));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(appState().InternetAvailable);
}

TEST_F(SyncTabTest, TheMemoKeepsItsNewestLinesWithin8192Characters)
{
    for (int i = 0; i < 500; ++i)
        window->MemoSync->appendPlainText(QStringLiteral("filler line %1 .....").arg(i, 3, 10, QLatin1Char('0')));
    settle();
    const QStringList lines = memoLines();
    qsizetype length = 0;
    for (const QString& l : lines)
        length += l.size() + 2;
    EXPECT_LE(length, 8192);
    EXPECT_GT(length, 8192 - 40);
    EXPECT_EQ(lines.last(), QStringLiteral("filler line 499 ....."));
}

// A response file left in the data folder is imported at the first activation.
class PendingImportTest : public WindowTest
{
};

// Seeds a survey with one question, closes the database and leaves Responses.xml for activation to
// find. Its one answer is stored as respondent 1 rather than the file's 9, the file is removed,
// and the Synchronization tab is shown with the import's progress line.
TEST_F(PendingImportTest, TheFirstActivationImportsAPendingResponseFile)
{
    data->ReadIniFile();
    data->OpenDatabase();
    data->Conn.exec(QStringLiteral("INSERT INTO Surveys (Name) VALUES ('S')"));
    data->Conn.exec(QStringLiteral("INSERT INTO Questions (Survey, Sequence, FormType) VALUES (1, 1, 1)"));
    data->CloseDatabase();
    QFile f(appState().DataFolder + QStringLiteral("/Responses.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<r><Responses><Respondent>9</Respondent><Question>1</Question><Answer>a</Answer></Responses></r>");
    f.close();
    activate();
    EXPECT_EQ(data->Conn.scalar(QStringLiteral("SELECT Respondent FROM Responses")).toInt(), 1);
    EXPECT_FALSE(f.exists());
    EXPECT_EQ(window->PageControl1->currentWidget(), window->TabSync);
    EXPECT_TRUE(window->MemoSync->toPlainText().contains(QLatin1String("Respostas 100%")))
        << window->MemoSync->toPlainText().toStdString();
}

} // namespace quillon::test
