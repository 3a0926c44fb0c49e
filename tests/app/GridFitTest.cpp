#include "WindowFixture.h"

#include "SingleInstance.h"

#include <QHeaderView>
#include <QStyle>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace quillon::test {

class GridFitTest : public WindowTest
{
protected:
    // the title as the header draws it: its text and the header's margin on either side
    int titleWidth(Dataset& ds, const char* field, DBGrid* g)
    {
        QHeaderView* h = g->horizontalHeader();
        return h->fontMetrics().horizontalAdvance(ds.field(QString::fromLatin1(field)).displayLabel) +
               2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    }
    int used(DBGrid* g)
    {
        int u = 1 + g->columnCountShown();
        for (int c = 0; c < g->columnCountShown(); ++c)
            u += g->columnWidth(c);
        if (g->dataset()->isEmpty())
            u += g->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, g);
        return u;
    }
};

TEST_F(GridFitTest, ConditionalsColumnsShareTheSpareWidthAndNeverGoBelowTheirTitles)
{
    activate();
    // the Conditionals tab is offered once a question exists
    addSurvey(QStringLiteral("S"));
    data->TQuestions.insert();
    data->TQuestions.setValue(QStringLiteral("Summary"), QStringLiteral("Q1"));
    data->TQuestions.setValue(QStringLiteral("Question"), QStringLiteral("First?"));
    data->TQuestions.post();
    window->RefreshEditorState();
    window->PageControl1->setCurrentWidget(window->TabConditionals);
    ASSERT_EQ(window->PageControl1->currentWidget(), window->TabConditionals);
    DBGrid* g = window->DBGridConditionals;
    ASSERT_EQ(g->columnCountShown(), 3);
    Dataset& ds = data->TConditionals;
    const char* names[] = {"QuestionBase", "WhenChoices", "JumpToQuestion"};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(g->columnField(c)->name, QString::fromLatin1(names[c]));
        // the minimum holds the whole title as the header draws it (measured there in bold, the
        // header's own rule, so a little more than the plain text)
        EXPECT_GE(g->columnField(c)->tag, titleWidth(ds, names[c], g));
    }
    // a wide grid: every pixel is given out, equal shares and the remainder to the last column
    window->resize(1200, 760);
    settle();
    window->FitGridColumns();
    EXPECT_EQ(used(g), g->clientWidth());
    const int before[] = {g->columnWidth(0), g->columnWidth(1), g->columnWidth(2)};
    g->setColumnWidthKept(0, before[0] - 30);
    g->setColumnWidthKept(1, before[1] - 30);
    g->setColumnWidthKept(2, before[2] - 31);
    window->FixDBGridColumnsWidth(g);
    EXPECT_EQ(g->columnWidth(0), before[0] - 30 + 30);
    EXPECT_EQ(g->columnWidth(1), before[1] - 30 + 30);
    EXPECT_EQ(g->columnWidth(2), before[2] - 31 + 31); // 91 spare: 30 each, the remainder 1 to the last

    // far too wide a first column: the share taken from each column would leave the other two
    // narrower than their titles, so they stop at their title widths
    g->setColumnWidthKept(0, 3000);
    g->setColumnWidthKept(1, 10);
    g->setColumnWidthKept(2, 10);
    const int spare = g->clientWidth() - used(g);
    ASSERT_LT(10 + spare / 3, 0); // far below any title width
    window->FixDBGridColumnsWidth(g);
    EXPECT_EQ(g->columnWidth(0), 3000 + spare / 3);
    EXPECT_EQ(g->columnWidth(1), g->columnField(1)->tag);
    EXPECT_EQ(g->columnWidth(2), g->columnField(2)->tag + spare % 3); // the last column also takes the remainder
    EXPECT_GE(g->columnWidth(1), titleWidth(ds, names[1], g));
}

TEST_F(GridFitTest, OperatorsTargetKeepsItsWidthWhileUserAndLocationGrow)
{
    activate();
    window->PageControl1->setCurrentWidget(window->TabOperators);
    settle();
    window->FitGridColumns();
    DBGrid* g = window->DBGridOperators;
    ASSERT_EQ(g->columnCountShown(), 3);
    EXPECT_EQ(g->columnField(2)->name, QStringLiteral("Target"));
    EXPECT_EQ(g->columnField(2)->tag, 0);
    const int target = g->columnWidth(2);
    const int user = g->columnWidth(0);
    const int location = g->columnWidth(1);
    g->setColumnWidthKept(0, user - 50);
    g->setColumnWidthKept(1, location - 50);
    window->FixDBGridColumnsWidth(g);
    EXPECT_EQ(g->columnWidth(2), target);
    EXPECT_EQ(g->columnWidth(0) - (user - 50), g->columnWidth(1) - (location - 50));
    // the remainder of an odd spare is lost, since the last column is not stretched
    const int spare =
        g->clientWidth() - (used(g) - (g->columnWidth(0) - user + 50) - (g->columnWidth(1) - location + 50));
    EXPECT_EQ(g->columnWidth(0) - (user - 50), spare / 2);
}

TEST_F(GridFitTest, OddRowsAreCreamAndTheSelectedRowUsesTheHighlight)
{
    const QPalette pal = window->palette();
    EXPECT_EQ(DBGridDrawColorRow(1, false, pal).background, QColor(255, 251, 240));
    EXPECT_EQ(DBGridDrawColorRow(3, false, pal).background, QColor(255, 251, 240));
    EXPECT_EQ(DBGridDrawColorRow(2, false, pal).background, pal.color(QPalette::Base));
    EXPECT_EQ(DBGridDrawColorRow(1, true, pal).background, pal.color(QPalette::Highlight));
    EXPECT_EQ(DBGridDrawColorRow(1, true, pal).text, pal.color(QPalette::HighlightedText));
}

TEST_F(GridFitTest, GridAndNavigatorFollowTheCurrentRecord)
{
    activate();
    addSurvey(QStringLiteral("A"));
    addSurvey(QStringLiteral("B"));
    addSurvey(QStringLiteral("C"));
    window->RefreshEditorState();
    DBGrid* g = window->DBGridSurveys;
    DBNavigator* nav = window->DBNavigatorSurveys;
    data->TSurveys.first();
    EXPECT_EQ(g->currentIndex().row(), 0);
    EXPECT_FALSE(nav->isButtonEnabled(DBNavigator::nbPrior));
    EXPECT_TRUE(nav->isButtonEnabled(DBNavigator::nbNext));
    EXPECT_FALSE(nav->isButtonEnabled(DBNavigator::nbPost));
    g->setCurrentIndex(g->model()->index(2, 0));
    EXPECT_EQ(data->TSurveys.currentIndex(), 2);
    EXPECT_FALSE(nav->isButtonEnabled(DBNavigator::nbNext));
    nav->BtnClick(DBNavigator::nbFirst);
    EXPECT_EQ(g->currentIndex().row(), 0);

    // editing through the navigator: typed text reaches the field before the post
    nav->BtnClick(DBNavigator::nbEdit);
    EXPECT_TRUE(nav->isButtonEnabled(DBNavigator::nbPost));
    EXPECT_FALSE(nav->isButtonEnabled(DBNavigator::nbInsert));
    EXPECT_FALSE(window->PageControl1->isTabVisible(window->PageControl1->indexOf(window->TabOperators)));
    EXPECT_TRUE(window->PageControl1->isTabVisible(window->PageControl1->indexOf(window->TabComplete)));
    EXPECT_FALSE(window->DBEdit1->isReadOnly());
    window->DBEdit1->selectAll();
    window->DBEdit1->insert(QStringLiteral("Renamed"));
    emit window->DBEdit1->textEdited(window->DBEdit1->text());
    nav->BtnClick(DBNavigator::nbPost);
    EXPECT_FALSE(data->TSurveys.isEditing());
    EXPECT_TRUE(data->TSurveys.locate(QStringLiteral("Name"), QStringLiteral("Renamed")));
    EXPECT_TRUE(window->PageControl1->isTabVisible(window->PageControl1->indexOf(window->TabOperators)));

    // a veto before the action leaves the record alone: the survey warning passes, the
    // confirmation is answered No
    answers = {mrOk, mrNo};
    const int count = data->TSurveys.recordCount();
    nav->BtnClick(DBNavigator::nbDelete);
    EXPECT_EQ(data->TSurveys.recordCount(), count);
    EXPECT_TRUE(answers.isEmpty());

    // the Complete navigator offers only Edit, Post, Cancel and Refresh
    QStringList shown;
    for (int b = 0; b < DBNavigator::ButtonCount; ++b)
        if (!window->DBNavigatorComplete->button(DBNavigator::Button(b))->isHidden())
            shown << window->DBNavigatorComplete->button(DBNavigator::Button(b))->objectName();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("nbEdit"), QStringLiteral("nbPost"), QStringLiteral("nbCancel"),
                                  QStringLiteral("nbRefresh")}));
}

TEST(SingleInstanceTest, ASecondCopyFindsTheFirstAndAsksItToComeForward)
{
    const QString name = QStringLiteral("Quillon PC test %1").arg(QCoreApplication::applicationPid());
    bool raised = false;
    {
        SingleInstance first(name);
        QObject::connect(&first, &SingleInstance::activateRequested, [&raised] { raised = true; });
        ASSERT_FALSE(first.InstanceExists());
        EXPECT_TRUE(first.listening());

        SingleInstance second(name);
        EXPECT_TRUE(second.InstanceExists());
        EXPECT_FALSE(second.listening());
        EXPECT_TRUE(second.ActivateInstance());
        for (int i = 0; i < 1000 && !raised; ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        EXPECT_TRUE(raised);
    }
    // once the first copy has ended a new one starts normally
    SingleInstance later(name);
    EXPECT_FALSE(later.InstanceExists());
    EXPECT_FALSE(SingleInstance(name + QStringLiteral(" other")).ActivateInstance());
}

TEST(SingleInstanceTest, CopiesCheckingAtTheSameInstantLeaveExactlyOneListening)
{
    // the check and the listen of several starts overlap as closely as threads let them
    const QString name = QStringLiteral("Quillon PC race %1").arg(QCoreApplication::applicationPid());
    constexpr int copies = 6;
    for (int round = 0; round < 40; ++round) {
        std::atomic<int> listening{0};
        std::barrier start(copies);
        std::barrier checked(copies);
        std::vector<std::thread> threads;
        for (int i = 0; i < copies; ++i)
            threads.emplace_back([&] {
                SingleInstance copy(name);
                start.arrive_and_wait();
                if (!copy.InstanceExists())
                    ++listening;
                // every copy keeps its place until all have looked
                checked.arrive_and_wait();
            });
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(listening.load(), 1) << "round " << round;
    }
}

} // namespace quillon::test
