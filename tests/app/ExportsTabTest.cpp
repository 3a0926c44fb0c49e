/*
 * Checks, in the activated window, the report tab's charts and printing and the worksheet's saving
 * as SPSS and Stata files. The report test fills the reference survey and runs a fixed period. It
 * compares the text with a stored reference and checks the charts' titles, axes and position. It
 * then prints through the printer hook to a PDF examined with the poppler tools. The worksheet
 * test stores a small survey, answers the save dialog through the saveFileName hook and reads each
 * written file back with ReadStatFile.
 */
#include "../results/ReportFixture.h"
#include "../results/StatReader.h"
#include "EditingFixture.h"

#include "ReportChartRender.h"
#include "UiHooks.h"

#include <QChartView>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

namespace quillon::test {

// The charts beside the report and the worksheet's data files, in the real window offscreen.
class ExportsTabTest : public EditingTest
{
protected:
    void TearDown() override
    {
        // The hooks below capture the test body's locals by reference, so they are cleared before
        // those locals are gone and before any later test runs.
        uiHooks().saveFileName = nullptr;
        uiHooks().printer = nullptr;
        EditingTest::TearDown();
    }
    void runReport()
    {
        // A fixed period, 2026-03-02 to 2026-03-03, for which the reference text was recorded.
        window->DateTimePicker1->setDateTime(QDateTime(QDate(2026, 3, 2), QTime(0, 0)));
        window->DateTimePicker2->setDateTime(QDateTime(QDate(2026, 3, 3), QTime(0, 0)));
        click(window->BtnRunReport);
    }
    // findChildren searches the whole tree below the report tab, including charts nested in the
    // panel.
    QList<QChartView*> chartViews() const { return window->TabReport->findChildren<QChartView*>(); }
};

TEST_F(ExportsTabTest, TheReportShowsAChartPerChoiceQuestionAndPrintsThemWithTheText)
{
    const qlonglong survey = FillReferenceSurvey(data->Conn, QStringLiteral("First line\r\nSecond line"));
    standOn(survey);
    useLanguage("EN-US");
    showTab(window->TabReport);
    runReport();
    ASSERT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
    // the text is the one the report always gave
    QByteArray reference = readFile(referencePath(QStringLiteral("report-EN-US.txt")));
    // The stored reference says "Quillon Test" where the window title appears, so that text is
    // swapped in before comparing.
    reference.replace("Quillon Test", window->windowTitle().toUtf8());
    EXPECT_EQ(ReportPlainText(window->RichEdit1->toPlainText().split(QLatin1Char('\n'))), reference);

    // one chart per choice question, in the report's order, beside the text
    QList<QChartView*> views = chartViews();
    ASSERT_EQ(views.size(), 3);
    QStringList titles;
    for (QChartView* v : views) {
        EXPECT_TRUE(v->isVisible());
        titles << v->chart()->title();
    }
    EXPECT_EQ(titles, (QStringList{"1) Smoker", "2) Brands", "5) Nobody"}));
    // The first chart's left edge, in window coordinates, must be at or past the text's right edge
    // (greater than right minus 1).
    EXPECT_GT(views.first()->mapTo(window.get(), QPoint(0, 0)).x(),
              window->RichEdit1->mapTo(window.get(), QPoint(window->RichEdit1->width(), 0)).x() - 1)
        << "the charts stand to the right of the text";
    const QList<QAbstractAxis*> axes = views.first()->chart()->axes();
    QStringList axisTitles;
    for (QAbstractAxis* a : axes)
        axisTitles << a->titleText();
    EXPECT_EQ(axisTitles, (QStringList{"Choice", "Part (%)"}));

    // in Portuguese the next run titles them in Portuguese
    useLanguage("PT-BR");
    showTab(window->TabReport);
    runReport();
    views = chartViews();
    ASSERT_EQ(views.size(), 3);
    axisTitles.clear();
    for (QAbstractAxis* a : views.first()->chart()->axes())
        axisTitles << a->titleText();
    EXPECT_EQ(axisTitles, (QStringList{QStringLiteral("Opção"), QStringLiteral("Part. (%)")}));

    // Print: the text, then the charts as pictures
    const QString pdf = home() + QStringLiteral("/printed.pdf");
    // The printer hook accepts the dialog (returns true) and sends the output to a PDF file
    // instead of a device.
    uiHooks().printer = [&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    click(window->BtnPrint);
    ASSERT_TRUE(readFile(pdf).startsWith("%PDF"));
    const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    ASSERT_FALSE(pdfimages.isEmpty() || pdftotext.isEmpty()) << "poppler-utils must be installed";
    QProcess list;
    list.start(pdfimages, {QStringLiteral("-list"), pdf});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QStringList lines =
        QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // pdfimages -list prints two heading lines and then one line per picture, so 3 charts give 5
    // lines.
    EXPECT_EQ(lines.size() - 2, 3) << "a picture per chart below the two heading lines:\n"
                                   << lines.join(QLatin1Char('\n')).toStdString();
    QProcess text;
    // "-" makes pdftotext write the text to standard output.
    text.start(pdftotext, {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(window->windowTitle() + " - Market"));

    // a period without answers empties the column with the text
    window->DateTimePicker1->setDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    window->DateTimePicker2->setDateTime(QDateTime(QDate(2025, 1, 2), QTime(0, 0)));
    click(window->BtnRunReport);
    EXPECT_TRUE(chartViews().isEmpty());
    EXPECT_TRUE(window->TabReport->findChild<ReportChartsPanel*>()->charts().isEmpty());
}

TEST_F(ExportsTabTest, TheWorksheetIsSavedAsSavAndDtaFromTheSaveDialog)
{
    const qlonglong survey = storeSurvey(QStringLiteral("Coffee"));
    const qlonglong drink = storeQuestion(survey, 1, QStringLiteral("Drink"), 1);
    const qlonglong tea = storeChoice(drink, 1, QStringLiteral("Tea"));
    const qlonglong coffee = storeChoice(drink, 2, QStringLiteral("Coffee"));
    const qlonglong cups = storeQuestion(survey, 2, QStringLiteral("Cups a day"), 8);
    const QDateTime when(QDate(2026, 3, 1), QTime(10, 0));
    FixtureWriter w{data->Conn};
    // Respondents 1 and 2 each answer both questions on 2026-03-01, which is the single day the
    // worksheet is run for.
    w.answer(1, drink, tea, kNoText, when);
    w.answer(1, cups, 0, QStringLiteral("3"), when);
    w.answer(2, drink, coffee, kNoText, when);
    w.answer(2, cups, 0, QStringLiteral("many"), when);
    useLanguage("EN-US");
    standOn(survey);
    showTab(window->TabWorkSheet);
    window->DateTimePicker3->setDate(QDate(2026, 3, 1));
    window->DateTimePicker4->setDate(QDate(2026, 3, 1));
    // The confirmation that the worksheet run raises about the grid is answered No.
    answers = {mrNo}; // the grid
    click(window->BtnRunWorksheet);
    ASSERT_TRUE(window->BtnSave->isEnabled());

    QList<SaveFileRequest> asked;
    std::pair<QString, int> next;
    // Each save request is recorded, then answered with the file name and filter index held in
    // next, and accepted.
    uiHooks().saveFileName = [&](SaveFileRequest& r) {
        asked << r;
        r.fileName = next.first;
        r.filterIndex = next.second;
        return true;
    };
    struct Case
    {
        QString name;
        int type;
        QString written;
        bool stata;
    };
    const Case cases[] = {
        {home() + QStringLiteral("/sheet"), 2, home() + QStringLiteral("/sheet.sav"), false},    // the chosen type's
        {home() + QStringLiteral("/sheet.dta"), 1, home() + QStringLiteral("/sheet.dta"), true}, // the name's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        messages.clear();
        next = {c.name, c.type};
        click(window->BtnSave);
        EXPECT_EQ(messageTexts(), QStringList{QStringLiteral("Done! 2 respondents exported.")});
        const StatFile f = ReadStatFile(c.written, c.stata);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        // Respondent and SyncDate come first, and "Cups a day" is written as Cups_a_day.
        EXPECT_EQ(f.names(), (QStringList{"Respondent", "SyncDate", "Drink", "Cups_a_day"}));
        EXPECT_EQ(f.variable("Drink").label, QStringLiteral("Drink?"));
        // Codes 1 and 2 carry the choice texts, following the choices' Sequence values.
        EXPECT_EQ(f.valueLabels.value(f.variable("Drink").labelSet),
                  (QMap<int, QString>{{1, QStringLiteral("Tea")}, {2, QStringLiteral("Coffee")}}));
        ASSERT_EQ(f.rows.size(), 2);
        EXPECT_EQ(f.value(0, "Drink"), QVariant(1.0));
        EXPECT_EQ(f.value(1, "Drink"), QVariant(2.0));
        EXPECT_EQ(f.value(0, "Cups_a_day"), QVariant(3.0));
        // A text that is no number is written as a missing value.
        EXPECT_FALSE(f.value(1, "Cups_a_day").isValid()) << "many is no number";
    }
    ASSERT_EQ(asked.size(), 2);
    // The filter lists CSV, SPSS and Stata in that order, so index 2 is the SPSS type.
    EXPECT_TRUE(asked[0].filter.contains(QStringLiteral("(*.csv)|*.CSV|SPSS data file (*.sav)|*.SAV|Stata data file "
                                                        "(*.dta)|*.DTA")))
        << asked[0].filter.toStdString();
    // The second dialog opens on index 2, the type the first save used, with ".sav" as its default
    // extension.
    EXPECT_EQ(asked[1].filterIndex, 2) << "the dialog opens on the last type";
    EXPECT_EQ(asked[1].defaultExt, QStringLiteral(".sav"));
}

} // namespace quillon::test
