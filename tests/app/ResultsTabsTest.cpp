/*
 * Drives the Responses and Worksheet tabs through the main window as a user would: it clicks
 * buttons, answers message boxes from a queued `answers` list and checks results with SQL counts,
 * message texts and widget state. SetUp stores two surveys and four responses spread over two
 * days, plus one complement, then stands on the Coffee survey. The processEvents hook records
 * every text Label32 shows and runs an optional per-test callback. Through that callback a test
 * can watch progress or press Esc in the middle of a run. TearDown clears each global hook a test
 * may set.
 */
#include "EditingFixture.h"

#include "LanguageFormats.h"
#include "UiHooks.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>

namespace quillon::test {

// The Responses and Worksheet tabs driven as a person would, over answers stored directly.
class ResultsTabsTest : public EditingTest
{
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        // Coffee gets a Drink question with choices Tea and Coffee and a free-text Why question;
        // the question kinds 2 and 7 are passed through as given.
        survey = storeSurvey(QStringLiteral("Coffee"));
        drink = storeQuestion(survey, 1, QStringLiteral("Drink"), 2);
        tea = storeChoice(drink, 1, QStringLiteral("Tea"));
        coffee = storeChoice(drink, 2, QStringLiteral("Coffee"));
        why = storeQuestion(survey, 2, QStringLiteral("Why"), 7);
        // A second survey with its own question, so Coffee's data sits beside rows of another
        // survey.
        other = storeSurvey(QStringLiteral("Other"));
        storeQuestion(other, 1, QStringLiteral("Else"), 7);
        // Respondent 1 picks both drinks, which is why the worksheet grid later holds three rows:
        // Tea, Coffee and respondent 2.
        answer(1, drink, tea, {}, QDateTime(day1, QTime(10, 0)));
        answer(1, drink, coffee, {}, QDateTime(day1, QTime(10, 0)));
        // The last millisecond of day1, with respondent 2 at midnight of day2, so the four
        // responses fall on exactly two days.
        answer(1, why, 0, QStringLiteral("taste"), QDateTime(day1, QTime(23, 59, 59, 999)));
        answer(2, drink, coffee, {}, QDateTime(day2, QTime(0, 0)));
        // Only respondent 2, whose responses are all on day2, has a complement; the deletion tests
        // rely on that.
        insertRow(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (2, :q, 'x')"),
                  {{QStringLiteral("q"), drink}});
        useLanguage("EN-US");
        standOn(survey);
        // The hook is global, so the lambda must stay valid for as long as it is installed;
        // progressTexts gathers each repaint's label text, duplicates included.
        uiHooks().processEvents = [this] {
            if (window->Label32->isVisible())
                progressTexts << window->Label32->text();
            if (onEvents)
                onEvents();
            QApplication::processEvents();
        };
    }
    // The hooks capture `this` and test locals; left set, they would outlive the test that
    // installed them.
    void TearDown() override
    {
        uiHooks().processEvents = nullptr;
        uiHooks().saveFileName = nullptr;
        uiHooks().openFile = nullptr;
        EditingTest::TearDown();
    }
    // An empty text is bound as a null string, so choice answers store NULL in Answer; text
    // answers pass choice 0.
    void answer(qlonglong respondent, qlonglong question, qlonglong choice, const QString& text, const QDateTime& when)
    {
        insertRow(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES (:r, "
                                 ":q, :c, :a, :d)"),
                  {{QStringLiteral("r"), respondent},
                   {QStringLiteral("q"), question},
                   {QStringLiteral("c"), choice},
                   {QStringLiteral("a"), text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text)},
                   {QStringLiteral("d"), when}});
    }
    void selectAllCollections()
    {
        window->DBGridResponses->selectAll();
        settle();
    }
    // Message-box answers for the run must be queued in `answers` before this is called.
    void runWorksheet(const QDate& from, const QDate& to)
    {
        window->DateTimePicker3->setDate(from);
        window->DateTimePicker4->setDate(to);
        click(window->BtnRunWorksheet);
    }

    const QDate day1{2026, 3, 1};
    const QDate day2{2026, 3, 2};
    qlonglong survey = 0, drink = 0, tea = 0, coffee = 0, why = 0, other = 0;
    QStringList progressTexts;
    std::function<void()> onEvents;
};

TEST_F(ResultsTabsTest, SelectedDaysAreDeletedAndTheWindowComesBack)
{
    showTab(window->TabResponses);
    // The grid lists collections by day, so four responses over day1 and day2 give two rows.
    ASSERT_EQ(window->DBGridResponses->model()->rowCount(), 2);
    // the grid marks the current day; with that mark taken away nothing is selected
    window->DBGridResponses->clearSelection();
    messages.clear();
    // Deleting with nothing selected must beep exactly once and delete nothing (4 responses
    // remain).
    const int beepsBefore = beeps;
    click(window->BtnDelete);
    ASSERT_EQ(messageTexts(), QStringList{QStringLiteral("No collection selected!")});
    EXPECT_EQ(beeps, beepsBefore + 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 4);

    messages.clear();
    // With both days selected, one confirmation comes first and then one progress text per day, in
    // date order.
    selectAllCollections();
    click(window->BtnDelete);
    ASSERT_GE(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Delete all data collection for the selected dates?"));
    progressTexts.removeDuplicates(); // the window repaints more often than the text changes
    EXPECT_EQ(progressTexts, (QStringList{QStringLiteral("Deleting collection of ") + ShortDate(day1) + "...",
                                          QStringLiteral("Deleting collection of ") + ShortDate(day2) + "..."}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Complements")).toInt(), 0);
    // the same survey again; without collections its Responses tab goes, the others are back
    EXPECT_EQ(currentId(data->TSurveys), survey);
    EXPECT_FALSE(visibleTabs().contains(QStringLiteral("TabResponses")));
    EXPECT_TRUE(visibleTabs().contains(QStringLiteral("TabSurveys")));
    EXPECT_TRUE(visibleTabs().contains(QStringLiteral("TabWorkSheet")));
    // Button, label and animation are back as they were before the long operation.
    EXPECT_TRUE(window->BtnDelete->isEnabled());
    EXPECT_FALSE(window->Label32->isVisible());
    EXPECT_FALSE(window->AnimatedDelete->isVisible());
}

TEST_F(ResultsTabsTest, AFailingDayRestoresTheWindowAndIsNamed)
{
    // the second day's complement cannot go, so that day is rolled back
    data->Conn.exec(QStringLiteral("CREATE TRIGGER Keep BEFORE DELETE ON Complements BEGIN SELECT RAISE(ABORT, "
                                   "'kept by the auditors'); END"));
    // The trigger aborts the delete of respondent 2's complement, so only day2 fails; day1's three
    // responses go, leaving one row.
    showTab(window->TabResponses);
    selectAllCollections();
    messages.clear();
    click(window->BtnDelete);
    const QStringList texts = messageTexts();
    // Two messages: the confirmation, then an error naming day2 and carrying the trigger's text.
    ASSERT_EQ(texts.size(), 2) << qPrintable(texts.join('|'));
    EXPECT_TRUE(texts[1].contains(ShortDate(day2))) << qPrintable(texts[1]);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("kept by the auditors"))) << qPrintable(texts[1]);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), 1) << "day 1 went, day 2 stayed";
    EXPECT_TRUE(visibleTabs().contains(QStringLiteral("TabResponses")));
    EXPECT_TRUE(visibleTabs().contains(QStringLiteral("TabSurveys")));
    EXPECT_TRUE(window->BtnDelete->isEnabled());
    EXPECT_TRUE(window->DBGridResponses->isEnabled());
    EXPECT_EQ(window->DBGridResponses->model()->rowCount(), 1);
    // The window has left its long-operation state even though a day failed.
    EXPECT_FALSE(window->LongOperation);
}

TEST_F(ResultsTabsTest, TheWorksheetIsBuiltShownAndSaved)
{
    showTab(window->TabWorkSheet);
    answers = {mrNo}; // the grid, not the spreadsheet
    runWorksheet(day1, day2);
    ASSERT_TRUE(window->DBGridWorkSheet->isVisible());
    QAbstractItemModel* m = window->DBGridWorkSheet->model();
    // One row per chosen answer: respondent 1's Tea and Coffee, then respondent 2.
    ASSERT_EQ(m->rowCount(), 3); // respondent 1 chose two drinks
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Drink"));
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("Tea"));
    EXPECT_EQ(m->index(1, 1).data().toString(), QStringLiteral("Coffee"));
    EXPECT_TRUE(window->BtnSave->isEnabled());
    EXPECT_TRUE(window->PageControl1->isEnabled());
    EXPECT_FALSE(window->ProgressBar1->isVisible());

    const QString path = home() + QStringLiteral("/sheet.csv");
    QString offered;
    // The save dialog is replaced so it returns a fixed path and records the filter that was
    // offered.
    uiHooks().saveFileName = [&](SaveFileRequest& r) {
        offered = r.filter;
        r.fileName = path;
        return true;
    };
    messages.clear();
    click(window->BtnSave);
    EXPECT_TRUE(offered.contains(QStringLiteral("*.csv"))) << qPrintable(offered);
    ASSERT_EQ(messageTexts(), QStringList{QStringLiteral("Done! 3 records exported.")});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // Semicolon-separated with CRLF line ends and quoted text, and the date and time of SyncDate
    // written as two fields.
    EXPECT_TRUE(written.startsWith("Respondent;Drink;Why;SyncDate\r\n1;\"Tea\";\"taste\";2026/03/01;10:00:00\r\n"))
        << written.toStdString();
    // saving again over it asks first
    messages.clear();
    // The file now exists, so an overwrite question appears; answering No leaves the file alone.
    answers = {mrNo};
    click(window->BtnSave);
    EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("File already exists. Overwrite?")});
}

TEST_F(ResultsTabsTest, EscStopsTheRunAndLeavesAnEmptyTable)
{
    // Fifty more respondents on day2 make the run long enough for the progress bar to pass zero
    // before Esc is pressed.
    for (int r = 10; r < 60; ++r)
        answer(r, why, 0, QStringLiteral("because"), QDateTime(day2, QTime(9, 0)));
    showTab(window->TabWorkSheet);
    // Esc is pressed from inside event processing once progress is under way, as a key press
    // during the run would be.
    onEvents = [this] {
        if (window->ProgressBar1->isVisible() && window->ProgressBar1->value() > 0)
            window->EscHotKey();
    };
    messages.clear();
    answers = {mrNo};
    runWorksheet(day1, day2);
    onEvents = nullptr;
    EXPECT_TRUE(messageTexts().contains(QStringLiteral("Process was stopped by user!")))
        << qPrintable(messageTexts().join('|'));
    // A stopped run leaves the Worksheet table empty and Save disabled, while Run and the tabs are
    // usable again.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Worksheet")).toInt(), 0);
    EXPECT_FALSE(window->BtnSave->isEnabled());
    EXPECT_TRUE(window->BtnRunWorksheet->isEnabled());
    EXPECT_TRUE(window->PageControl1->isEnabled());
    EXPECT_FALSE(window->Label33->isVisible());
}

TEST_F(ResultsTabsTest, TheSpreadsheetPathWritesAFileSaysWhereAndLeavesTheGridAsItWas)
{
    showTab(window->TabWorkSheet);
    const QString path = home() + QStringLiteral("/sheet.xlsx");
    QString offered, opened;
    uiHooks().saveFileName = [&](SaveFileRequest& r) {
        offered = r.fileName;
        r.fileName = path;
        return true;
    };
    uiHooks().openFile = [&](const QString& p) { opened = p; };

    // without a grid shown, none appears
    messages.clear();
    // Yes picks the spreadsheet and Ok acknowledges the warning about multiple choices, so
    // messageTexts()[1] is the warning and [2] is the result.
    answers = {mrYes, mrOk};
    runWorksheet(day1, day2);
    EXPECT_EQ(
        messageTexts().value(1),
        QStringLiteral("The spreadsheet will not contain multiple choices if exist. Just the first answer will be "
                       "shown on this format!"));
    // the dialog proposes the survey's name in the data folder
    EXPECT_EQ(offered, QDir::cleanPath(appState().DataFolder) + QStringLiteral("/Coffee.xlsx"));
    EXPECT_EQ(opened, path);
    EXPECT_GT(QFileInfo(path).size(), 0);
    // whether or not a program opens the file, the user is told where it went
    EXPECT_EQ(messageTexts().value(2), QStringLiteral("Done! 2 records exported to ") + path + QLatin1Char('.'));
    EXPECT_FALSE(window->DBGridWorkSheet->isVisible());
    EXPECT_FALSE(window->BtnSave->isEnabled());

    // a grid shown stays, with its rows, and Save stays on (in Portuguese this time)
    useLanguage("PT-BR");
    showTab(window->TabWorkSheet);
    answers = {mrNo, mrOk};
    runWorksheet(day1, day2);
    ASSERT_TRUE(window->DBGridWorkSheet->isVisible());
    ASSERT_EQ(window->DBGridWorkSheet->model()->rowCount(), 3);
    ASSERT_TRUE(window->BtnSave->isEnabled());
    messages.clear();
    opened.clear();
    answers = {mrYes, mrOk};
    // A day2-only spreadsheet exports respondent 2 alone (1 record), and the grid from the
    // previous run keeps its three rows.
    runWorksheet(day2, day2);
    EXPECT_EQ(opened, path);
    EXPECT_EQ(messageTexts().value(2), QStringLiteral("Pronto! 1 registros exportados para ") + path + QLatin1Char('.'))
        << qPrintable(messageTexts().join(QLatin1Char('|')));
    EXPECT_TRUE(window->DBGridWorkSheet->isVisible());
    EXPECT_EQ(window->DBGridWorkSheet->model()->rowCount(), 3);
    EXPECT_EQ(window->DBGridWorkSheet->model()->index(0, 1).data().toString(), QStringLiteral("Tea"));
    EXPECT_TRUE(window->BtnSave->isEnabled());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Worksheet")).toInt(), 3);

    // Esc while the file is written stops it; the grid's table keeps its rows
    for (int r = 10; r < 60; ++r)
        answer(r, why, 0, QStringLiteral("because"), QDateTime(day2, QTime(9, 0)));
    onEvents = [this] {
        if (window->ProgressBar1->isVisible() && window->ProgressBar1->value() > 0)
            window->EscHotKey();
    };
    messages.clear();
    answers = {mrYes, mrOk};
    runWorksheet(day1, day2);
    onEvents = nullptr;
    EXPECT_TRUE(messageTexts().contains(QStringLiteral("Processo interrompido pelo usuário!")))
        << qPrintable(messageTexts().join('|'));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Worksheet")).toInt(), 3);
    EXPECT_TRUE(window->BtnSave->isEnabled());
}

TEST_F(ResultsTabsTest, TheWorksheetGridFillsItsTabAndFitsItsColumns)
{
    showTab(window->TabWorkSheet);
    answers = {mrNo};
    runWorksheet(day1, day2);
    WorksheetGrid* grid = window->DBGridWorkSheet;
    ASSERT_TRUE(grid->isVisible());
    // Pixels between the grid's bottom edge and the bottom of Panel7's contents; at most 6 are
    // allowed.
    auto bottomGap = [this, grid] {
        return window->Panel7->contentsRect().bottom() - grid->mapTo(window->Panel7, grid->rect().bottomLeft()).y();
    };
    auto usedWidth = [grid] {
        int used = 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            used += grid->columnWidth(c);
        return used;
    };
    // the grid reaches the bottom of its tab, at any window size
    for (const QSize size : {QSize(1000, 760), QSize(1300, 900)}) {
        window->resize(size);
        settle();
        EXPECT_LE(bottomGap(), 6) << size.width();
        // The grid takes all of Panel7's height except the top worksheet panel and a 12-pixel
        // margin.
        EXPECT_GT(grid->height(), window->Panel7->height() - window->PanelWorkSheet->height() - 12);
        // every pixel of the width is given out, so no column is cut and none is left over
        EXPECT_EQ(usedWidth(), grid->viewport()->width()) << size.width();
    }
    // each column holds its title and its values, the import time written in full
    const int syncColumn = grid->model()->columnCount() - 1;
    ASSERT_EQ(grid->model()->headerData(syncColumn, Qt::Horizontal).toString(), QStringLiteral("SyncDate"));
    for (const char* language : {"EN-US", "PT-BR"}) {
        SCOPED_TRACE(language);
        useLanguage(language);
        showTab(window->TabWorkSheet);
        answers = {mrNo}; // the switch closed the worksheet: it is run again
        runWorksheet(day1, day2);
        ASSERT_TRUE(grid->isVisible());
        settle();
        // Sum of the columns' minimum widths; when that sum exceeds the viewport, the columns
        // overflow and scroll instead of shrinking.
        int least = 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << c;
            EXPECT_GE(grid->columnWidth(c), grid->minimumColumnWidth(c)) << c;
            least += grid->minimumColumnWidth(c);
        }
        const QString when = grid->model()->index(0, syncColumn).data().toString();
        EXPECT_EQ(when, DateTimeToStr(QDateTime(day1, QTime(10, 0))));
        // The column leaves more than 4 pixels beyond the width of the rendered date text.
        EXPECT_GT(grid->columnWidth(syncColumn), grid->fontMetrics().horizontalAdvance(when) + 4) << when.toStdString();
        // the spare width is shared out; without any, the columns keep their widths and scroll
        EXPECT_EQ(usedWidth(), std::max(least, grid->viewport()->width()));
    }
}

TEST_F(ResultsTabsTest, TheCsvDialogOpensInTheDataFolderThenInTheFolderLastChosen)
{
    showTab(window->TabWorkSheet);
    answers = {mrNo};
    runWorksheet(day1, day2);
    QStringList offered;
    QString answer;
    // An empty `answer` makes the dialog return false, as a cancel would, while each proposed name
    // is still recorded.
    uiHooks().saveFileName = [&](SaveFileRequest& r) {
        offered << r.fileName;
        r.fileName = answer;
        return !answer.isEmpty();
    };
    click(window->BtnSave);
    ASSERT_EQ(offered.size(), 1);
    // The first proposal sits in the data folder, since nothing has been chosen yet.
    EXPECT_EQ(QFileInfo(offered[0]).absolutePath(), QDir::cleanPath(appState().DataFolder));
    const QString picked = home() + QStringLiteral("/exports");
    ASSERT_TRUE(QDir().mkpath(picked));
    answer = picked + QStringLiteral("/sheet.csv");
    messages.clear();
    click(window->BtnSave);
    ASSERT_EQ(messageTexts(), QStringList{QStringLiteral("Done! 3 records exported.")});
    answer.clear();
    click(window->BtnSave);
    // After a successful save to exports/sheet.csv, the next proposal is that folder and name with
    // the extension dropped.
    EXPECT_EQ(offered.last(), picked + QStringLiteral("/sheet"));
}

} // namespace quillon::test
