// The Responses tab counts the survey's answers on a connection of its own: the window stays free,
// says that it is reading, and shows only rows of the survey that is current when they arrive.
#include "EditingFixture.h"

#include <QApplication>

namespace quillon::test {

class CollectionsTabTest : public EditingTest
{
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        useLanguage("EN-US");
    }
    // A survey with `days` days of answers, `perDay` answer rows each.
    qlonglong surveyWithCollections(const QString& name, int days, int perDay)
    {
        const qlonglong s = storeSurvey(name);
        const qlonglong q = storeQuestion(s, 1, QStringLiteral("Q"));
        for (int d = 0; d < days; ++d)
            for (int r = 0; r < perDay; ++r)
                insertRow(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, SyncDate) VALUES (:r, "
                                         ":q, 0, :d)"),
                          {{QStringLiteral("r"), d * 100 + r + 1},
                           {QStringLiteral("q"), q},
                           {QStringLiteral("d"), QDateTime(QDate(2026, 4, 1 + d), QTime(9, r))}});
        return s;
    }
    QStringList shownRows() const
    {
        QStringList out;
        for (int r = 0; r < data->QResponses.recordCount(); ++r)
            out << data->QResponses.valueAt(r, QStringLiteral("Collection")).toDate().toString(Qt::ISODate) +
                       QLatin1Char('=') + data->QResponses.valueAt(r, QStringLiteral("Records")).toString();
        return out;
    }
};

TEST_F(CollectionsTabTest, TheListIsReadInTheBackgroundWhileTheTabSaysSo)
{
    const qlonglong a = surveyWithCollections(QStringLiteral("A"), 3, 4);
    standOn(a);
    settle();
    window->PageControl1->setCurrentWidget(window->TabResponses);
    // the switch returns at once: the list is being read
    EXPECT_TRUE(data->collectionsReading());
    EXPECT_TRUE(window->Label32->isVisibleTo(window->TabResponses));
    EXPECT_EQ(window->Label32->text(), QStringLiteral("Reading the collections..."));
    settle();
    EXPECT_FALSE(window->Label32->isVisibleTo(window->TabResponses));
    EXPECT_EQ(shownRows(), (QStringList{"2026-04-01=4", "2026-04-02=4", "2026-04-03=4"}));
    EXPECT_EQ(window->DBGridResponses->model()->rowCount(), 3);
}

TEST_F(CollectionsTabTest, RowsOfASurveyLeftWhileTheyWereReadAreNotShown)
{
    const qlonglong a = surveyWithCollections(QStringLiteral("A"), 2, 3);
    const qlonglong b = surveyWithCollections(QStringLiteral("B"), 1, 5);
    standOn(a);
    settle();
    window->PageControl1->setCurrentWidget(window->TabResponses);
    // the current survey moves before the rows arrive
    data->TSurveys.locate(QStringLiteral("RecId"), b);
    settle();
    for (int r = 0; r < data->QResponses.recordCount(); ++r)
        EXPECT_NE(data->QResponses.valueAt(r, QStringLiteral("Records")).toInt(), 3) << "a row of survey A";
    // entered again, the tab shows B's
    showTab(window->TabSurveys);
    showTab(window->TabResponses);
    EXPECT_EQ(shownRows(), QStringList{"2026-04-01=5"});
}

} // namespace quillon::test
