/*
 * Drives the real main window through the EditingTest fixture to check what a person meets: Tab
 * leaving memo boxes, dates and column titles following the language, labels level with their
 * boxes, readable greyed text, tab titles at the minimum size, the conditionals grid, frame layout
 * and how pasted text is stored. Most tests begin with fill, which stores one survey with two
 * questions, two choices, a jump rule, an operator and one response. Many checks run under several
 * languages in turn through useLanguage, so a layout that holds only before or only after a switch
 * fails.
 */
#include "EditingFixture.h"

#include <cmath>

#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QStyle>
#include <QTabBar>
#include <QTextCursor>

namespace quillon::test {

namespace {

// Relative luminance from 0 for black to 1 for white: each 0 to 255 channel is scaled to 0..1 and
// linearised by the sRGB curve (a straight line up to 0.03928, a 2.4 power above it), then
// weighted so green counts most. White gives 1.0 in every channel and a luminance of 1.0.
double luminance(const QColor& c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The contrast ratio of two colours (1 to 21); 4.5 is what normal text needs to be read easily.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 offset keeps the ratio finite for black: white on black gives (1 + 0.05) / (0 +
    // 0.05) = 21, and one colour against itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// What a person meets in the window: the keyboard, the formats, the titles, the look.
class UserFacingTest : public EditingTest
{
protected:
    // Makes the window the active one, so setFocus and QApplication::focusWidget work in the focus
    // checks; settle lets the activation events run before the test body starts.
    void SetUp() override
    {
        EditingTest::SetUp();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        settle();
    }
    // A survey with two questions, choices, a jump rule, an operator and one day of answers.
    qlonglong fill()
    {
        // The survey's RecId is returned; the other ids only link the choice, rule and response
        // rows together.
        const qlonglong s = storeSurvey(QStringLiteral("Pesquisa"));
        const qlonglong q1 = storeQuestion(s, 1, QStringLiteral("Gênero"));
        const qlonglong q2 = storeQuestion(s, 2, QStringLiteral("Idade"));
        const qlonglong c1 = storeChoice(q1, 1, QStringLiteral("Feminino"));
        storeChoice(q1, 2, QStringLiteral("Masculino"));
        // The jump rule: answering c1 on q1 jumps to q2.
        storeConditional(s, q1, c1, q2);
        insertRow(QStringLiteral("INSERT INTO Operators ([User], Location, Target) VALUES ('ana', 'Recife', 5)"), {});
        // A response synced on 7 March 2018 at 10:00, the date the date-column test expects to see
        // as 3/7/2018 or 07/03/2018.
        insertRow(
            QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, SyncDate) VALUES (1, :q, :c, :d)"),
            {{QStringLiteral("q"), q1},
             {QStringLiteral("c"), c1},
             {QStringLiteral("d"), QDateTime(QDate(2018, 3, 7), QTime(10, 0))}});
        // Leaves the views on the survey and its first question.
        standOn(s, q1);
        return s;
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
};

TEST_F(UserFacingTest, TabLeavesEveryMemoAndNoTabCharacterIsStored)
{
    const qlonglong s = fill();
    // Each memo, the tab that shows it, the navigator that puts its record into edit, and the
    // query that reads back what was posted.
    struct Case
    {
        DBMemo* memo;
        QWidget* tab;
        DBNavigator* nav;
        const char* sql; // reads the stored text back
    };
    const Case cases[] = {
        {window->DBMemo1, window->TabSurveys, window->DBNavigatorSurveys, "SELECT Comments FROM Surveys"},
        {window->DBMemo2, window->TabQuestions, window->DBNavigatorQuestions,
         "SELECT Question FROM Questions WHERE Sequence = 1"},
        {window->DBMemo3, window->TabChoices, window->DBNavigatorChoices,
         "SELECT Description FROM Choices WHERE Sequence = 1"},
        {window->edtIntroduction, window->TabComplete, window->DBNavigatorComplete, "SELECT Introduction FROM Surveys"},
        {window->edtClosing, window->TabComplete, window->DBNavigatorComplete, "SELECT Closing FROM Surveys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memo->objectName().toStdString());
        // Back on the survey, with no question located, before each case.
        standOn(s, 0);
        showTab(c.tab);
        // The memo is only enabled while its record is in edit, as the next assert requires.
        press(c.nav, DBNavigator::nbEdit);
        ASSERT_TRUE(c.memo->isEnabled());
        c.memo->setFocus();
        settle();
        ASSERT_EQ(focused(), c.memo);
        // Selecting everything first makes the typed word replace any stored text, so the value
        // read back can be compared exactly.
        c.memo->selectAll();
        QTest::keyClicks(c.memo, QStringLiteral("Pergunta"));
        // Tab must move focus on and insert nothing, so the text stays exactly the typed word.
        QTest::keyClick(c.memo, Qt::Key_Tab);
        settle();
        EXPECT_NE(focused(), c.memo) << "Tab stayed in the box";
        EXPECT_EQ(c.memo->toPlainText(), QStringLiteral("Pergunta"));
        // and Shift+Tab comes back to it
        ASSERT_NE(focused(), nullptr);
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        settle();
        EXPECT_EQ(focused(), c.memo);
        // A second Shift+Tab from inside the memo must leave it as well, so Backtab is not
        // swallowed either.
        QTest::keyClick(c.memo, Qt::Key_Backtab, Qt::ShiftModifier);
        settle();
        EXPECT_NE(focused(), c.memo);
        // Posting writes the text; the stored column must hold the typed word and no tab
        // character.
        press(c.nav, DBNavigator::nbPost);
        EXPECT_EQ(scalar(QString::fromLatin1(c.sql)).toString(), QStringLiteral("Pergunta"));
    }
    // the read-only log of the Synchronization tab lets Tab through as well
    EXPECT_TRUE(window->MemoSync->tabChangesFocus());
}

TEST_F(UserFacingTest, DatePickersAndDateColumnsFollowTheLanguage)
{
    fill();
    // All four pickers get one date; the loop below then switches languages to check that the
    // shown text follows while the date value does not change.
    const QDateTimeEdit* pickers[] = {window->DateTimePicker1, window->DateTimePicker2, window->DateTimePicker3,
                                      window->DateTimePicker4};
    for (const QDateTimeEdit* p : pickers)
        const_cast<QDateTimeEdit*>(p)->setDate(QDate(2018, 3, 7));
    struct Case
    {
        const char* language;
        const char* shown;
    };
    // English shows month/day/year without padding and Portuguese day/month/year with padding; the
    // last EN-US case checks the switch back.
    for (const Case c : {Case{"EN-US", "3/7/2018"}, Case{"PT-BR", "07/03/2018"}, Case{"EN-US", "3/7/2018"}}) {
        SCOPED_TRACE(c.language);
        useLanguage(c.language);
        for (const QDateTimeEdit* p : pickers) {
            EXPECT_EQ(p->text(), QString::fromLatin1(c.shown)) << p->objectName().toStdString();
            EXPECT_EQ(p->date(), QDate(2018, 3, 7)) << p->objectName().toStdString();
        }
        // the collections are read where they are shown
        showTab(window->TabResponses);
        // fill stored one response, so row 0 of the grid exists and its first column is compared
        // with the same date text as the pickers.
        ASSERT_GE(data->QResponses.recordCount(), 1);
        EXPECT_EQ(window->DBGridResponses->model()->index(0, 0).data().toString(), QString::fromLatin1(c.shown));
    }
}

TEST_F(UserFacingTest, EveryColumnTitleFitsItsColumnInBothLanguages)
{
    const qlonglong s = fill();
    // Portuguese on both sides of English, so widths set for one language must be worked out again
    // on each switch.
    for (const char* language : {"PT-BR", "EN-US", "PT-BR"}) {
        SCOPED_TRACE(language);
        useLanguage(language);
        standOn(s, 0);
        for (DBGrid* g : window->findChildren<DBGrid*>()) {
            QHeaderView* header = g->horizontalHeader();
            // The header margin is counted on both sides of the text: a title 60 px wide with a 4
            // px margin needs a column of at least 68 px.
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int c = 0; c < g->columnCountShown(); ++c) {
                const QString title = g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                EXPECT_GE(g->columnWidth(c), header->fontMetrics().horizontalAdvance(title) + 2 * margin)
                    << g->objectName().toStdString() << " column '" << title.toStdString() << "'";
            }
        }
    }
    // the title of the Questions grid that was cut in Portuguese
    int complete = -1;
    // Finds the column bound to the Complete field by its field name, not by its position.
    for (int c = 0; c < window->DBGridQuestions->columnCountShown(); ++c)
        if (window->DBGridQuestions->columnField(c)->name == QLatin1String("Complete"))
            complete = c;
    ASSERT_GE(complete, 0);
    EXPECT_EQ(window->DBGridQuestions->model()->headerData(complete, Qt::Horizontal).toString(),
              QStringLiteral("Complemento"));
}

TEST_F(UserFacingTest, LabelsLineUpWithTheTextOfTheirBoxes)
{
    fill();
    // Each caption with the box it names; both must share a parent so that their y coordinates can
    // be compared directly.
    const std::pair<QLabel*, QWidget*> pairs[] = {
        {window->Label1, window->DBEdit1},
        {window->Label2, window->DBMemo1},
        {window->Label17, window->edtQSeq},
        {window->Label3, window->DBEdit2},
        {window->Label4, window->DBMemo2},
        {window->Label5, window->DBLookupComboBox1},
        {window->Label19, window->DBEdit9},
        {window->Label7, window->DBEdit4},
        {window->Label8, window->DBMemo3},
        {window->Label9, window->DBLookupComboBox2},
        {window->Label11, window->DBLookupComboBox4},
        {window->lblIntroduction, window->edtIntroduction},
        {window->lblClosing, window->edtClosing},
        {window->Label12, window->cmbUser},
        {window->Label21, window->Edit1},
        {window->Label14, window->DBEdit6},
        {window->Label25, window->DateTimePicker1},
        {window->Label28, window->DateTimePicker4},
    };
    for (const char* language : {"EN-US", "PT-BR"}) {
        // Both the default size and the smallest the window allows, in each language.
        for (const QSize size : {QSize(1000, 760), window->minimumSize()}) {
            SCOPED_TRACE(language);
            useLanguage(language);
            window->resize(size);
            settle();
            for (const auto& [label, box] : pairs) {
                ASSERT_EQ(label->parentWidget(), box->parentWidget()) << label->objectName().toStdString();
                // Vertical centres in the shared parent's coordinates; a difference of 1 px is
                // allowed.
                const int labelCentre = label->y() + label->height() / 2;
                int textCentre = box->y() + box->height() / 2;
                int tolerance = 1;
                // In a memo the box centre is not where the text is, so the centre of the cursor
                // rectangle at the start of the document (its first line) is mapped from the
                // viewport into the parent's coordinates, with 2 px allowed.
                if (auto* memo = qobject_cast<QPlainTextEdit*>(box)) {
                    // where the memo draws its first line
                    QTextCursor first(memo->document());
                    textCentre = memo->viewport()->mapTo(memo->parentWidget(), memo->cursorRect(first).center()).y();
                    tolerance = 2;
                }
                EXPECT_LE(std::abs(labelCentre - textCentre), tolerance)
                    << label->objectName().toStdString() << " beside " << box->objectName().toStdString();
            }
        }
    }
}

TEST_F(UserFacingTest, GreyedBoxesOfTheRecordInBrowseStateStayReadable)
{
    fill();
    showTab(window->TabQuestions);
    // All four show the question record, which fill leaves browsed and not edited, so each must be
    // disabled.
    for (QWidget* box : std::initializer_list<QWidget*>{window->DBEdit2, window->DBMemo2, window->edtQSeq,
                                                        window->DBLookupComboBox1}) {
        SCOPED_TRACE(box->objectName().toStdString());
        ASSERT_FALSE(box->isEnabled()) << "boxes are greyed while the record is browsed";
        const QPalette p = box->palette();
        // Combo boxes draw with the Button roles and text boxes with Text on Base, so the kind of
        // widget decides which pair of colours is checked.
        const bool list = qobject_cast<QComboBox*>(box) != nullptr;
        const QColor text = p.color(QPalette::Disabled, list ? QPalette::ButtonText : QPalette::Text);
        const QColor back = p.color(QPalette::Disabled, list ? QPalette::Button : QPalette::Base);
        // Uses the Disabled group, the colours drawn while the box is greyed.
        EXPECT_GE(contrast(text, back), 4.5) << text.name().toStdString() << " on " << back.name().toStdString();
    }
    EXPECT_EQ(window->DBEdit2->text(), QStringLiteral("Gênero"));
    // the operator's serial number and last sync are values too, not captions to grey out
    showTab(window->TabOperators);
    // Uses whichever colour group the label is drawn with, so the check holds whether or not it is
    // enabled.
    for (QLabel* value : {static_cast<QLabel*>(window->DBText1), static_cast<QLabel*>(window->DBText2)}) {
        const QPalette p = value->palette();
        const QPalette::ColorGroup group = value->isEnabled() ? QPalette::Active : QPalette::Disabled;
        EXPECT_GE(contrast(p.color(group, QPalette::WindowText), p.color(group, QPalette::Window)), 4.5)
            << value->objectName().toStdString();
    }
}

TEST_F(UserFacingTest, AtTheMinimumSizeEveryTabTitleIsInSight)
{
    fill();
    for (const char* language : {"PT-BR", "EN-US"}) {
        SCOPED_TRACE(language);
        useLanguage(language);
        // every tab at once, the widest row the window can have
        for (int i = 0; i < window->PageControl1->count(); ++i)
            window->PageControl1->setTabVisible(i, true);
        // At its minimum size the window is expected to be 800 px wide.
        window->resize(window->minimumSize());
        settle();
        EXPECT_EQ(window->width(), 800);
        QTabBar* bar = window->PageControl1->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            const QRect r = bar->tabRect(i);
            // Each tab must lie wholly inside the bar and be at least as wide as its text, so no
            // title is cut or scrolled out of sight.
            EXPECT_TRUE(bar->rect().contains(r)) << bar->tabText(i).toStdString();
            EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
                << bar->tabText(i).toStdString();
        }
        // The tab bar's tool-button children are its scroll arrows; none may be visible.
        for (QToolButton* arrow : bar->findChildren<QToolButton*>())
            EXPECT_FALSE(arrow->isVisible()) << "scroll arrows shown";
        // At the minimum size the tab font may shrink, but not below 11 px.
        EXPECT_GE(bar->font().pixelSize(), 11);
        // back at a roomy size the titles take their full size again
        window->resize(1280, 760);
        settle();
        // At 1280 px wide the font must be back at 13 px.
        EXPECT_EQ(bar->font().pixelSize(), 13);
    }
}

TEST_F(UserFacingTest, TheConditionalsGridShowsEveryRulesChoice)
{
    const qlonglong s = fill();
    // the rule belongs to the first question; the second one is current
    const qlonglong second = scalar(QStringLiteral("SELECT RecId FROM Questions WHERE Sequence = 2")).toLongLong();
    standOn(s, second);
    showTab(window->TabConditionals);
    ASSERT_EQ(currentId(data->TQuestions), second);
    DBGrid* g = window->DBGridConditionals;
    ASSERT_EQ(g->model()->rowCount(), 1);
    QStringList row;
    for (int c = 0; c < g->columnCountShown(); ++c)
        row << g->model()->index(0, c).data().toString();
    // One row, made of the rule's question summary, the choice text and the summary of the jump
    // target, in column order.
    EXPECT_EQ(row, (QStringList{QStringLiteral("Gênero"), QStringLiteral("Feminino"), QStringLiteral("Idade")}));
}

TEST_F(UserFacingTest, TheDatabaseBoxKeepsOneTitle)
{
    fill();
    for (const char* language : {"EN-US", "PT-BR"}) {
        SCOPED_TRACE(language);
        useLanguage(language);
        // The title read right after the switch must survive visits to other tabs, and it is the
        // same in both languages.
        const QString afterSwitch = window->BoxDatabase->title();
        showTab(window->TabOperators);
        showTab(window->TabSurveys);
        EXPECT_EQ(window->BoxDatabase->title(), afterSwitch);
        EXPECT_EQ(afterSwitch, QStringLiteral(" SQLite Database "));
    }
}

TEST_F(UserFacingTest, ReportAndWorksheetRowsSitInsideTheirFrames)
{
    fill();
    for (const char* language : {"EN-US", "PT-BR"}) {
        SCOPED_TRACE(language);
        useLanguage(language);
        for (QGroupBox* box : {window->GroupBox1, window->GroupBox2}) {
            // contentsRect is in the box's own coordinates, and so are the geometries of its
            // direct children.
            const QRect inside = box->contentsRect();
            for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                EXPECT_TRUE(inside.contains(w->geometry())) << w->objectName().toStdString();
                // At least 2 px between each child and the frame's inner top and bottom.
                EXPECT_GE(w->geometry().top() - inside.top(), 2) << w->objectName().toStdString();
                EXPECT_GE(inside.bottom() - w->geometry().bottom(), 2) << w->objectName().toStdString();
            }
            // the frame stays inside its panel
            EXPECT_LE(box->geometry().bottom(), box->parentWidget()->height() - 1);
        }
        auto centre = [](QWidget* w) { return w->y() + w->height() / 2; };
        // The checkbox may be 1 px off the worksheet button's centre; the two buttons must match
        // exactly.
        EXPECT_LE(std::abs(centre(window->SPSSCompatible) - centre(window->BtnRunWorksheet)), 1);
        EXPECT_EQ(centre(window->BtnRunWorksheet), centre(window->BtnSave));
    }
}

TEST_F(UserFacingTest, PastedTabsLineBreaksAndOverlongTextsKeepWhatTheColumnHolds)
{
    const qlonglong s = fill();
    standOn(s, 0);
    showTab(window->TabSurveys);
    press(window->DBNavigatorSurveys, DBNavigator::nbEdit);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // In a one-line box each tab and line-break character becomes a space, so 'Nome\tcom\r\nquebra
    // ' is stored as 'Nome com  quebra ' (two spaces for \r\n); the 80 x's push the text past the
    // 50 characters the name keeps.
    clipboard->setText(QStringLiteral("Nome\tcom\r\nquebra ") + QString(80, QLatin1Char('x')));
    window->DBEdit1->setFocus();
    window->DBEdit1->selectAll();
    window->DBEdit1->paste();
    // In the memo the line break stays and only the tab becomes a space; the 400 y's push the text
    // past the 250 characters kept.
    clipboard->setText(QStringLiteral("linha 1\tcoluna\nlinha 2 ") + QString(400, QLatin1Char('y')));
    window->DBMemo1->setFocus();
    window->DBMemo1->selectAll();
    window->DBMemo1->paste();
    press(window->DBNavigatorSurveys, DBNavigator::nbPost);
    // Posting must record no message box; if it does, the recorded texts are printed.
    ASSERT_TRUE(messages.isEmpty()) << messageTexts().join(QLatin1Char('|')).toStdString();
    const QString name = scalar(QStringLiteral("SELECT Name FROM Surveys")).toString();
    const QString comments = scalar(QStringLiteral("SELECT Comments FROM Surveys")).toString();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Nome com  quebra x"))) << name.toStdString();
    EXPECT_EQ(name.size(), 50);
    EXPECT_FALSE(name.contains(QLatin1Char('\t')) || name.contains(QLatin1Char('\n')) ||
                 name.contains(QLatin1Char('\r')));
    EXPECT_TRUE(comments.startsWith(QStringLiteral("linha 1 coluna\nlinha 2 y"))) << comments.toStdString();
    EXPECT_EQ(comments.size(), 250);
    EXPECT_FALSE(comments.contains(QLatin1Char('\t')));

    // a plain box bound to no column takes one line too
    clipboard->setText(QStringLiteral("user\tname\n"));
    window->LabeledEdit1->setText(QString());
    window->LabeledEdit1->paste();
    // 'user\tname\n' becomes 'user name ': the trailing newline turns into a space instead of
    // being dropped.
    EXPECT_EQ(window->LabeledEdit1->text(), QStringLiteral("user name "));
}

} // namespace quillon::test
