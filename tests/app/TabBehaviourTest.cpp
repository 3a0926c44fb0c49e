/*
 * Drives the survey editor's main window through the EditingTest fixture. Each case stores rows,
 * positions the datasets with standOn, switches tabs with showTab and presses navigator buttons,
 * then checks the collected messages, focus, widget state and stored rows read back with scalar.
 * The cases cover validation on the conditionals, operators and questions tabs, the lookup lists
 * and field limits, the browse tab's preview file and web view, the preview URL filter and the
 * Activate button following the network probe. Each test clears messages before the step it
 * counts, so that only that step's texts are checked.
 */
#include "EditingFixture.h"

#include "HtmlPreview.h"
#include "PreviewBrowser.h"

#include <QFile>
#include <QSignalSpy>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace quillon::test {

// Starts on the Conditionals tab with a survey holding a base question with Yes and No choices and
// a second question that serves as the jump target. The language is EN-US so that message texts
// can be compared in English.
class ConditionalsTest : public EditingTest
{
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        survey = storeSurvey(QStringLiteral("Market"));
        base = storeQuestion(survey, 1, QStringLiteral("Smoker"));
        yes = storeChoice(base, 1, QStringLiteral("Yes"));
        storeChoice(base, 2, QStringLiteral("No"));
        target = storeQuestion(survey, 2, QStringLiteral("Brand"), 7);
        standOn(survey);
        useLanguage("EN-US");
        showTab(window->TabConditionals);
    }
    // Record ids stored by SetUp for the tests to match against combo data and table rows; each is
    // zero until SetUp runs.
    qlonglong survey = 0, base = 0, yes = 0, target = 0;
};

TEST_F(ConditionalsTest, SameBaseAndJumpQuestionIsRefusedThenADifferentOneIsStored)
{
    press(window->DBNavigatorConditionals, DBNavigator::nbInsert);
    // While a conditional is being inserted, the only visible tab is the conditionals tab.
    EXPECT_EQ(visibleTabs(), QStringList{QStringLiteral("TabConditionals")});
    choose(window->DBLookupComboBox2, QStringLiteral("Smoker"));
    // The jump box gets the same question as the base box, so the post below has to be refused.
    choose(window->DBLookupComboBox4, QStringLiteral("Smoker"));
    // picking the base question offers its choices
    choose(window->DBLookupComboBox3, QStringLiteral("Yes"));
    messages.clear();
    press(window->DBNavigatorConditionals, DBNavigator::nbPost);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Questions must be different!"));
    // The refusal puts the focus on the jump box and keeps the insert open, with the chosen choice
    // still selected.
    EXPECT_EQ(window->focusWidget(), window->DBLookupComboBox4);
    EXPECT_TRUE(data->TConditionals.isInserting());
    EXPECT_EQ(window->DBLookupComboBox3->currentText(), QStringLiteral("Yes"));

    choose(window->DBLookupComboBox4, QStringLiteral("Brand"));
    press(window->DBNavigatorConditionals, DBNavigator::nbPost);
    // The count stays at one, which shows the second post raised no new message; on failure the
    // stream prints every collected text.
    EXPECT_EQ(messages.size(), 1) << qPrintable(messageTexts().join(QLatin1Char('|')));
    EXPECT_FALSE(data->TConditionals.isEditing());
    // Exactly one row links the base question, its Yes choice and the target question.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Conditionals WHERE Question = :q AND Choice = :c AND "
                                    "JumpTo = :j"),
                     {{QStringLiteral("q"), base}, {QStringLiteral("c"), yes}, {QStringLiteral("j"), target}})
                  .toInt(),
              1);
    // Once the post ends the insert, the other tabs are visible again.
    EXPECT_TRUE(visibleTabs().contains(QStringLiteral("TabSurveys")));
}

TEST_F(ConditionalsTest, LookupListsShowSequenceBesideTheText)
{
    // Collects every model column of row r as text, so the hidden sequence column is checked along
    // with the shown text.
    auto row = [](QComboBox* box, int r) {
        QStringList cells;
        for (int c = 0; c < box->model()->columnCount(); ++c)
            cells << box->model()->index(r, c).data().toString();
        return cells;
    };
    // Row 1 of the question list is the second question, so its sequence "2" comes before its
    // text.
    EXPECT_EQ(row(window->DBLookupComboBox2, 1), (QStringList{"2", "Brand"}));
    EXPECT_EQ(row(window->DBLookupComboBox3, 0), (QStringList{"1", "Yes"}));
    EXPECT_EQ(row(window->DBLookupComboBox4, 0), (QStringList{"1", "Smoker"}));
    // the box itself shows the text and keeps the key
    EXPECT_EQ(window->DBLookupComboBox2->itemText(1), QStringLiteral("Brand"));
    // The item data holds the RecId, so the combo box keeps the key while showing only the text.
    EXPECT_EQ(window->DBLookupComboBox2->itemData(1).toLongLong(), target);
}

TEST_F(ConditionalsTest, ConditionalWhoseChoiceWasDeletedGetsTheRulesMessage)
{
    storeConditional(survey, base, yes, target);
    // the choice goes through its own tab, as a user would delete it
    standOn(survey, base);
    showTab(window->TabChoices);
    ASSERT_TRUE(data->TChoices.locate(QStringLiteral("RecId"), yes));
    // Supplies mrYes as the answer to the confirmation that the delete asks for, so the choice is
    // really removed.
    answers = {mrYes};
    press(window->DBNavigatorChoices, DBNavigator::nbDelete);
    // The conditional survives the delete, so it now refers to a choice that no longer exists.
    ASSERT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Conditionals")).toInt(), 1);

    showTab(window->TabConditionals);
    press(window->DBNavigatorConditionals, DBNavigator::nbEdit);
    messages.clear();
    press(window->DBNavigatorConditionals, DBNavigator::nbPost);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Choice is required!"));
    // The choice box shows no selection because its stored key matches none of the remaining
    // choices.
    EXPECT_EQ(window->DBLookupComboBox3->currentIndex(), -1);
    EXPECT_TRUE(data->TConditionals.isEditing());
    // Cancelling is the only way out of the edit here, because the post stays refused while the
    // choice is missing.
    press(window->DBNavigatorConditionals, DBNavigator::nbCancel);
    EXPECT_FALSE(data->TConditionals.isEditing());
}

TEST_F(EditingTest, BrowseTabWritesThePreviewAndShowsItWhileTheQuestionStaysPut)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    storeQuestion(survey, 1, QStringLiteral("Gender"));
    const qlonglong q2 = storeQuestion(survey, 2, QStringLiteral("Colour"));
    storeChoice(q2, 1, QStringLiteral("Red"));
    const qlonglong blue = storeChoice(q2, 2, QStringLiteral("Blue"));
    storeQuestion(survey, 3, QStringLiteral("Age"), 8);
    standOn(survey, q2);
    ASSERT_TRUE(data->TChoices.locate(QStringLiteral("RecId"), blue));
    const QString path = PreviewFilePath();
    // The preview file must not exist yet, so the test proves that opening the tab writes it.
    ASSERT_FALSE(QFile::exists(path));

    window->PageControl1->setCurrentWidget(window->TabBrowse);
    ASSERT_NE(window->WebBrowser1, nullptr);
    // The spy is set up before settle, so a load that finishes while events are processed is still
    // recorded.
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);
    settle();

    QFile page(path);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    EXPECT_TRUE(html.contains("<h1>Market</h1>"));
    // Questions are numbered by their sequence, so the third question appears as "3 ) Age?".
    EXPECT_TRUE(html.contains("<h3>3 ) Age?</h3>"));
    EXPECT_EQ(window->WebBrowser1->url(), QUrl::fromLocalFile(path));
    // The view loads the local preview with JavaScript turned off.
    EXPECT_FALSE(window->WebBrowser1->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    // Writing the preview leaves the question and choice cursors where standOn and locate put
    // them.
    EXPECT_EQ(currentId(data->TQuestions), q2);
    EXPECT_EQ(currentId(data->TChoices), blue);
    EXPECT_EQ(window->BoxBrowse->title(), QStringLiteral(" Market "));

    // the engine really reads the page: its title comes from the file
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(30000));
    EXPECT_TRUE(loaded.first().first().toBool());
    // The page title is read from the file's contents, so a title ending in " - Market" shows the
    // engine parsed the written preview.
    EXPECT_TRUE(window->WebBrowser1->title().endsWith(QStringLiteral(" - Market")))
        << qPrintable(window->WebBrowser1->title());
}

TEST(PreviewBrowserTest, OnlyLocalAddressesAreLetThrough)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };
    // Only file: and data: URLs may pass; every network scheme, plain or secure, is refused.
    const Case cases[] = {
        {"file:///home/user/Documents/Quillon/Quillon.htm", true},
        {"data:text/html,<p>x</p>", true},
        {"http://example.com/tracker.gif", false},
        {"https://example.com/", false},
        {"ftp://example.com/file", false},
        {"ws://example.com/socket", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewUrlAllowed(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST_F(EditingTest, OperatorsTabGathersUserNamesAndATabChangeClearsTheOldReport)
{
    insertRow(
        QStringLiteral("INSERT INTO Operators ([User], [Password], [Location], [Target]) VALUES ('bob', '', '', 0)"),
        {});
    insertRow(
        QStringLiteral("INSERT INTO Operators ([User], [Password], [Location], [Target]) VALUES ('alice', '', '', 0)"),
        {});
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    standOn(survey);
    // Leaves report text from another survey in place, so the tab change can be shown to clear it.
    window->RichEdit1->setPlainText(QStringLiteral("report of another survey"));
    showTab(window->TabOperators);
    // Names are listed alphabetically, even though bob was inserted before alice.
    EXPECT_EQ(window->cmbUser->items(), (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));
    EXPECT_TRUE(window->RichEdit1->toPlainText().isEmpty());
    const QString shown = window->cmbUser->currentText();

    // names seen once stay offered
    data->Conn.exec(QStringLiteral("DELETE FROM Operators WHERE [User] = 'bob'"));
    insertRow(
        QStringLiteral("INSERT INTO Operators ([User], [Password], [Location], [Target]) VALUES ('carl', '', '', 0)"),
        {});
    showTab(window->TabSurveys);
    showTab(window->TabOperators);
    EXPECT_EQ(window->cmbUser->items(),
              (QStringList{QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carl")}));
    // The shown name follows the User field of the current operator record.
    EXPECT_EQ(window->cmbUser->currentText(), data->TOperators.value(QStringLiteral("User")).toString());
    EXPECT_FALSE(shown.isEmpty());
    // The user box stays read-only while browsing; it is enabled only after an insert.
    EXPECT_FALSE(window->cmbUser->isEnabled());
}

TEST_F(EditingTest, BoxesTakeNoMoreThanTheirFieldsHold)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    standOn(survey);
    showTab(window->TabOperators);
    press(window->DBNavigatorOperators, DBNavigator::nbInsert);
    ASSERT_TRUE(window->cmbUser->isEnabled());
    // Sixty characters are typed but only the first 50 reach the User column.
    const QString longName(60, QLatin1Char('u'));
    QTest::keyClicks(window->cmbUser->lineEdit(), longName);
    QTest::keyClicks(window->DBEdit8, QStringLiteral("secret-password"));
    // The same password goes into DBEdit8 and Edit1, and the post succeeds without a message. Only
    // the first ten characters are stored.
    QTest::keyClicks(window->Edit1, QStringLiteral("secret-password"));
    QTest::keyClicks(window->DBEdit5, QString(70, QLatin1Char('l')));
    // Non-digits in the Target box are dropped, so "4x2 " is stored as 42.
    retype(window->DBEdit6, QStringLiteral("4x2 "));
    press(window->DBNavigatorOperators, DBNavigator::nbPost);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
    ASSERT_FALSE(data->TOperators.isEditing());

    struct Case
    {
        const char* column;
        QVariant stored;
    };
    const Case cases[] = {
        {"[User]", QString(50, QLatin1Char('u'))},
        {"[Password]", QStringLiteral("secret-pas")},
        {"[Location]", QString(50, QLatin1Char('l'))},
        {"[Target]", 42},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scalar(QStringLiteral("SELECT %1 FROM Operators").arg(QLatin1String(c.column))).toString(),
                  c.stored.toString())
            << c.column;

    // an emptied Target is stored as no target rather than refused by the engine
    showTab(window->TabOperators);
    press(window->DBNavigatorOperators, DBNavigator::nbEdit);
    retype(window->DBEdit6, QString());
    // The text typed into Edit1 matches the stored ten-character password, so the edit posts
    // without a message.
    QTest::keyClicks(window->Edit1, QStringLiteral("secret-pas"));
    press(window->DBNavigatorOperators, DBNavigator::nbPost);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
    EXPECT_FALSE(data->TOperators.isEditing());
    EXPECT_EQ(scalar(QStringLiteral("SELECT [Target] FROM Operators")).toInt(), 0);

    // the question boxes: Summary and Label at 50, the Sequence box digits only
    const qlonglong q = storeQuestion(survey, 1, QStringLiteral("Age"));
    storeQuestion(survey, 2, QStringLiteral("Income"));
    standOn(survey, q);
    showTab(window->TabQuestions);
    press(window->DBNavigatorQuestions, DBNavigator::nbEdit);
    // Eighty characters are typed into the summary box, and the stored Summary holds 50.
    retype(window->DBEdit2, QString(80, QLatin1Char('s')));
    retype(window->edtQSeq, QStringLiteral("x2y"));
    // The sequence box keeps only the digits, so "x2y" becomes "2".
    EXPECT_EQ(window->edtQSeq->text(), QStringLiteral("2"));
    press(window->DBNavigatorQuestions, DBNavigator::nbPost);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT Summary FROM Questions WHERE RecId = :r"), {{QStringLiteral("r"), q}}).toString(),
        QString(50, QLatin1Char('s')));
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT Sequence FROM Questions WHERE RecId = :r"), {{QStringLiteral("r"), q}}).toInt(),
        2);
}

TEST_F(EditingTest, CompleteBoxSwitchesTheLabelBoxAndItsColour)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    const qlonglong q = storeQuestion(survey, 1, QStringLiteral("Age"));
    useLanguage("EN-US");
    standOn(survey, q);
    showTab(window->TabQuestions);
    // The label box starts disabled while the question is only being browsed.
    EXPECT_FALSE(window->DBEdit9->isEnabled());
    press(window->DBNavigatorQuestions, DBNavigator::nbEdit);
    // An enabled label box uses the application's base colour and a disabled one uses the panel's
    // window colour. The assertion makes sure the two differ, so the colour checks below can tell
    // the states apart.
    const QColor windowColour = QApplication::palette(window->DBEdit9).color(QPalette::Active, QPalette::Base);
    const QColor parentColour = window->PanelQuestions->palette().color(QPalette::Active, QPalette::Window);
    ASSERT_NE(windowColour, parentColour);

    struct Case
    {
        bool ticked;
        QColor colour;
    };
    // Three clicks starting from unticked: the box and its label are enabled, then disabled, then
    // enabled again, and the colour follows each time.
    for (const Case& c : {Case{true, windowColour}, Case{false, parentColour}, Case{true, windowColour}}) {
        SCOPED_TRACE(c.ticked);
        click(window->DBCheckBox2);
        EXPECT_EQ(window->DBCheckBox2->isChecked(), c.ticked);
        EXPECT_EQ(window->DBEdit9->isEnabled(), c.ticked);
        EXPECT_EQ(window->Label19->isEnabled(), c.ticked);
        EXPECT_EQ(window->DBEdit9->palette().color(QPalette::Active, QPalette::Base), c.colour);
    }
    // ticked without a label: the post is refused and the label box gets the focus
    messages.clear();
    press(window->DBNavigatorQuestions, DBNavigator::nbPost);
    ASSERT_EQ(messages.size(), 1);
    // The text contains an acute accent (U+00B4) rather than an apostrophe.
    EXPECT_EQ(messages[0].text, QStringLiteral("Complete\u00B4s Label is required!"));
    EXPECT_EQ(window->focusWidget(), window->DBEdit9);
    QTest::keyClicks(window->DBEdit9, QStringLiteral("Why?"));
    press(window->DBNavigatorQuestions, DBNavigator::nbPost);
    EXPECT_EQ(messages.size(), 1);
    // After the post leaves edit mode, the label box is disabled again.
    EXPECT_FALSE(window->DBEdit9->isEnabled());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Label FROM Questions")).toString(), QStringLiteral("Why?"));
}

TEST_F(EditingTest, ActivateFollowsALaterProbeAnswerWithoutARefresh)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Market"));
    standOn(survey);
    // Waits for the probe's first answer, given while the network is down, so the button starts
    // disabled.
    window->probe()->waitForIdle();
    settle();
    EXPECT_FALSE(window->BtnActivate->isEnabled());
    networkUp = true;
    window->RefreshEditorState(); // returns at once with the last answer, and asks again
    // The refresh used the earlier "down" answer, so the button is still disabled.
    EXPECT_FALSE(window->BtnActivate->isEnabled());
    window->probe()->waitForIdle();
    // The new probe answer alone enables the button, without another RefreshEditorState call.
    settle();
    EXPECT_TRUE(window->BtnActivate->isEnabled());
}

} // namespace quillon::test
