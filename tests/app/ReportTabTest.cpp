/*
 * Exercises the Report tab over a reference survey filled by FillReferenceSurvey, with the file
 * and print dialogs replaced through uiHooks. The fixture records every save request in asked and
 * answers it from nextSave, or cancels when nextSave is empty. exportAs sets nextSave and clicks
 * Export, so each export goes through the same dialog path as a user's would. Tests run the report
 * for a period and compare its text, formats and exported files with stored references. They also
 * check the warning for an empty period, the ALL button, extension and type choice, overwrite
 * prompts, and the folders later dialogs open in. TearDown clears the three hooks, whose lambdas
 * capture the fixture.
 */
#include "../results/ReportFixture.h"
#include "EditingFixture.h"

#include "DialogFolders.h"
#include "UiHooks.h"

#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>

namespace quillon::test {

// The Report tab of the real window over the reference survey, its dialogs answered by hooks.
class ReportTabTest : public EditingTest
{
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        // The comment given here contains a CR LF break, so the references include a comment
        // spread over two lines.
        survey = FillReferenceSurvey(data->Conn, QStringLiteral("First line\r\nSecond line"));
        standOn(survey);
        useLanguage("EN-US");
        showTab(window->TabReport);
        // The hook returns false, acting as a cancel, whenever nextSave is empty. Otherwise it
        // fills the request's name and type index from nextSave. It never clears nextSave, so a
        // later export reuses the same answer unless the test resets it.
        uiHooks().saveFileName = [this](SaveFileRequest& r) {
            asked << r;
            if (!nextSave)
                return false;
            r.fileName = nextSave->first;
            r.filterIndex = nextSave->second;
            return true;
        };
    }
    void TearDown() override
    {
        uiHooks().saveFileName = nullptr;
        uiHooks().printer = nullptr;
        uiHooks().processEvents = nullptr;
        EditingTest::TearDown();
    }
    void setPeriod(const QDate& from, const QDate& to)
    {
        // The times are off the day bounds, which lets the run test show that running the report
        // moves them to 00:00:00.000 and 23:59:59.999.
        window->DateTimePicker1->setDateTime(QDateTime(from, QTime(15, 20)));
        window->DateTimePicker2->setDateTime(QDateTime(to, QTime(8, 5)));
    }
    // A stored reference with the program's own caption in place of the one it was written with.
    QByteArray reference(const QString& name) const
    {
        QByteArray bytes = readFile(referencePath(name));
        // Every occurrence of the stored caption is replaced, so the comparison holds whatever the
        // window title is.
        bytes.replace("Quillon Test", window->windowTitle().toUtf8());
        return bytes;
    }
    void exportAs(const QString& file, int type)
    {
        nextSave = std::make_pair(file, type);
        click(window->BtnExport);
    }

    qint64 survey = 0;
    std::optional<std::pair<QString, int>> nextSave;
    QList<SaveFileRequest> asked;
};

TEST_F(ReportTabTest, RunWritesTheReportWholeDaysWithItsTitleSetApart)
{
    setPeriod(QDate(2026, 3, 2), QDate(2026, 3, 3));
    QList<bool> tabsDuringRun;
    // The processEvents hook samples the tab control on each call during the run. It is unset
    // right after, so later clicks add nothing.
    uiHooks().processEvents = [this, &tabsDuringRun] { tabsDuringRun << window->PageControl1->isEnabled(); };
    click(window->BtnRunReport);
    uiHooks().processEvents = nullptr;
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
    // Running widens the period to whole days: 15:20 on the 2nd becomes midnight, and 08:05 on the
    // 3rd becomes 23:59:59.999.
    EXPECT_EQ(window->DateTimePicker1->dateTime(), QDateTime(QDate(2026, 3, 2), QTime(0, 0, 0, 0)));
    EXPECT_EQ(window->DateTimePicker2->dateTime(), QDateTime(QDate(2026, 3, 3), QTime(23, 59, 59, 999)));
    const QString shown = window->RichEdit1->toPlainText();
    // The shown text is split into lines and passed through ReportPlainText before it is compared
    // with the stored text reference.
    EXPECT_EQ(ReportPlainText(shown.split(QLatin1Char('\n'))).toStdString(),
              reference(QStringLiteral("report-EN-US.txt")).toStdString());
    // the title alone is bold and larger
    const QTextBlock title = window->RichEdit1->document()->firstBlock();
    // Each format comes from the first fragment of its block: the first block for the title, the
    // block after it for the body.
    const QTextCharFormat titleFormat = title.begin().fragment().charFormat();
    const QTextCharFormat bodyFormat = title.next().begin().fragment().charFormat();
    EXPECT_EQ(titleFormat.fontWeight(), QFont::Bold);
    EXPECT_EQ(titleFormat.fontPointSize(), 10);
    EXPECT_NE(bodyFormat.fontWeight(), QFont::Bold);
    EXPECT_NE(bodyFormat.fontPointSize(), 10);
    // pending events ran after the blocks, with the tabs shut; they come back afterwards
    EXPECT_GE(tabsDuringRun.size(), 5);
    EXPECT_FALSE(tabsDuringRun.contains(true));
    EXPECT_TRUE(window->PageControl1->isEnabled());
    // ReportSurveyId records the survey that the shown report belongs to.
    EXPECT_EQ(window->ReportSurveyId, survey);
    EXPECT_TRUE(window->BtnPrint->isEnabled());
    EXPECT_TRUE(window->BtnExport->isEnabled());
}

TEST_F(ReportTabTest, APeriodWithoutAnswersWarnsAndLeavesTheReportEmpty)
{
    setPeriod(QDate(2026, 3, 2), QDate(2026, 3, 3));
    // A first run with answers enables Export, so its later disabling can only come from the empty
    // period.
    click(window->BtnRunReport);
    ASSERT_TRUE(window->BtnExport->isEnabled());
    const int beepsBefore = beeps;
    setPeriod(QDate(2025, 1, 1), QDate(2025, 1, 31));
    click(window->BtnRunReport);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("No responses found for the period!"));
    EXPECT_EQ(messages[0].kind, mtWarning);
    // The warning comes with exactly one beep.
    EXPECT_EQ(beeps, beepsBefore + 1);
    EXPECT_TRUE(window->RichEdit1->toPlainText().isEmpty());
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    EXPECT_FALSE(window->BtnExport->isEnabled());
    EXPECT_TRUE(window->PageControl1->isEnabled());
}

TEST_F(ReportTabTest, AllSetsTheFirstAndLastImportOrWarnsWithoutAnswers)
{
    click(window->BtnAllDatesReport);
    EXPECT_TRUE(messages.isEmpty());
    // ALL only sets the pickers and does not run the report, so the report area stays empty.
    EXPECT_EQ(window->DateTimePicker1->dateTime(), QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999)));
    EXPECT_EQ(window->DateTimePicker2->dateTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    EXPECT_TRUE(window->RichEdit1->toPlainText().isEmpty()) << "ALL does not run the report";

    const qlonglong bare = storeSurvey(QStringLiteral("Bare"));
    storeQuestion(bare, 1, QStringLiteral("Unanswered"));
    standOn(bare);
    showTab(window->TabReport);
    click(window->BtnAllDatesReport);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("No responses found for selected survey!"));
    // For a survey without answers, the pickers keep their previous values: the second still shows
    // the date set for the first survey.
    EXPECT_EQ(window->DateTimePicker2->dateTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
}

TEST_F(ReportTabTest, ExportWritesEachTypeAsChosenInTheSaveDialog)
{
    setPeriod(QDate(2026, 3, 2), QDate(2026, 3, 3));
    click(window->BtnRunReport);
    const QString base = home() + QStringLiteral("/out");

    // Type index 1 is RTF. The request carries filter index 1 and default extension .rtf, and its
    // filter lists each entry as text|pattern|.
    exportAs(base + QStringLiteral(".rtf"), 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].filterIndex, 1);
    EXPECT_EQ(asked[0].defaultExt, QStringLiteral(".rtf"));
    EXPECT_TRUE(asked[0].filter.startsWith(QStringLiteral("Rich Text Format file (*.rtf)|*.RTF|")));
    EXPECT_EQ(readFile(base + QStringLiteral(".rtf")), reference(QStringLiteral("report-EN-US.rtf")));

    // a name without extension takes the chosen type's
    exportAs(base, 2);
    EXPECT_EQ(readFile(base + QStringLiteral(".txt")), reference(QStringLiteral("report-EN-US.txt")));
    EXPECT_EQ(asked.last().fileName, home() + QStringLiteral("/out"))
        << "the dialog opens on the last name, bare, in the folder last chosen";
    exportAs(base + QStringLiteral(".csv"), 3);
    EXPECT_EQ(readFile(base + QStringLiteral(".csv")), reference(QStringLiteral("report-EN-US.csv")));
    // the next dialog starts from the last type and the bare name
    exportAs(base + QStringLiteral(".csv"), 3);
    EXPECT_EQ(asked.last().defaultExt, QStringLiteral(".csv"));
    EXPECT_EQ(asked.last().filterIndex, 3);
    // The second export to the same CSV finds the file and asks to overwrite; that is the only
    // message in this test.
    EXPECT_TRUE(messages.size() == 1 && messages[0].text == QStringLiteral("File already exists. Overwrite?"))
        << qPrintable(messageTexts().join(QLatin1Char('|')));
}

TEST_F(ReportTabTest, ExportAsksBeforeOverwritingAndCsvFollowsThePickers)
{
    setPeriod(QDate(2026, 3, 2), QDate(2026, 3, 3));
    click(window->BtnRunReport);
    const QString file = home() + QStringLiteral("/r.csv");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    // Answering No leaves the existing file as it was.
    answers = {mrNo};
    exportAs(file, 3);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("File already exists. Overwrite?"));
    EXPECT_EQ(messages[0].requestedButtons, MsgDlgButtons(mbYes | mbNo));
    EXPECT_EQ(readFile(file), QByteArray("kept"));

    // the CSV reads the period the pickers show now, not the one of the shown report
    window->DateTimePicker1->setDateTime(QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    window->DateTimePicker2->setDateTime(QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    answers = {mrYes};
    exportAs(file, 3);
    const QList<QByteArray> csv = readFile(file).split('\n');
    ASSERT_GT(csv.size(), 5);
    EXPECT_EQ(csv[1], QByteArray("\"For the period between\";2026/03/04;3/4/2026\r"));
    // lines 3 and 4 are the two lines of the quoted comments
    EXPECT_EQ(csv[6], QByteArray("\"Number of Respondents:\";1\r"));

    // a cancelled dialog writes nothing
    nextSave.reset();
    const int before = int(asked.size());
    click(window->BtnExport);
    EXPECT_EQ(asked.size(), before + 1);
    EXPECT_EQ(QDir(home()).entryList({QStringLiteral("*.csv")}, QDir::Files), QStringList{QStringLiteral("r.csv")});

    // a file that cannot be written is named in the error; the database file is never a target
    messages.clear();
    // A path into a folder that does not exist cannot be written, and the error names the full
    // path.
    exportAs(home() + QStringLiteral("/no/such/folder/r.csv"), 3);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
              QStringLiteral("Error writing to file ") + home() + QStringLiteral("/no/such/folder/r.csv"));
    EXPECT_EQ(messages[0].kind, mtError);
    // the database's own name gets the type's extension, so the database is never written over
    messages.clear();
    const qint64 sizeBefore = QFileInfo(appState().DbDatabase).size();
    exportAs(appState().DbDatabase, 2);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
    // The database file keeps its size, and the text went to the same name with .txt added.
    EXPECT_EQ(QFileInfo(appState().DbDatabase).size(), sizeBefore);
    EXPECT_EQ(readFile(appState().DbDatabase + QStringLiteral(".txt")), reference(QStringLiteral("report-EN-US.txt")));
}

TEST_F(ReportTabTest, ATypedExtensionOfAnOfferedTypeChoosesThatType)
{
    setPeriod(QDate(2026, 3, 2), QDate(2026, 3, 3));
    click(window->BtnRunReport);
    struct Case
    {
        const char* typed;
        int chosen; // the type box: 1 RTF, 2 text, 3 CSV
        const char* written;
        const char* reference;
        int next; // the type the next dialog starts from
    };
    // A typed extension that matches an offered type, in any letter case, wins over the type box
    // and is kept as typed. A bare name gets the box's type. Any other extension, as in v3.0 or
    // .doc, is kept and the box's extension is appended. next is the type the following dialog
    // starts from, which follows the type actually written.
    const Case cases[] = {
        {"a.csv", 1, "a.csv", "report-EN-US.csv", 3},
        {"b.TXT", 3, "b.TXT", "report-EN-US.txt", 2},
        {"c.Rtf", 2, "c.Rtf", "report-EN-US.rtf", 1},
        {"d", 3, "d.csv", "report-EN-US.csv", 3},
        // a dot inside the name is no extension of the offered types
        {"Report v3.0", 1, "Report v3.0.rtf", "report-EN-US.rtf", 1},
        {"notes.doc", 2, "notes.doc.txt", "report-EN-US.txt", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        exportAs(home() + QLatin1Char('/') + QLatin1String(c.typed), c.chosen);
        EXPECT_TRUE(messages.isEmpty()) << qPrintable(messageTexts().join(QLatin1Char('|')));
        EXPECT_EQ(readFile(home() + QLatin1Char('/') + QString::fromUtf8(c.written)),
                  reference(QString::fromLatin1(c.reference)));
        EXPECT_EQ(window->SaveDialog1FilterIndex, c.next);
    }
    QStringList expected;
    for (const Case& c : cases)
        expected << QString::fromUtf8(c.written);
    // Every file in the home folder is listed, so any extra file, such as one with a doubled
    // extension, would show up.
    QStringList written = QDir(home()).entryList(QDir::Files);
    written.sort();
    expected.sort();
    EXPECT_EQ(written, expected) << "nothing else was written";
}

TEST_F(ReportTabTest, DialogsOpenInTheDataFolderThenInTheFolderLastChosen)
{
    setPeriod(QDate(2026, 3, 2), QDate(2026, 3, 3));
    click(window->BtnRunReport);
    const QString data = QDir::cleanPath(appState().DataFolder);
    ASSERT_FALSE(data.isEmpty());
    // The data folder must differ from the working directory so the checks below can tell which of
    // the two the dialogs open in.
    ASSERT_NE(data, QDir::cleanPath(QDir::currentPath()));

    // the print dialog offers a PDF named after the report's whole title, in the data folder
    QString offered, fieldShown;
    // Returning false from the printer hook acts as a cancelled print dialog.
    uiHooks().printer = [&](QPrinter& p) {
        offered = p.outputFileName();
        // the toolkit's own dialog shows that name in its file box
        QPrintDialog dialog(&p);
        // The object name filename finds the dialog's file box. If it is not found, fieldShown
        // stays empty and the comparison fails.
        if (auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
            fieldShown = box->text();
        return false;
    };
    click(window->BtnPrint);
    const QString title = window->windowTitle() + QStringLiteral(" - Market");
    ASSERT_TRUE(title.contains(QLatin1Char('.'))) << "the version in the caption has a dot";
    // The title contains a dot, so this shows .pdf is appended and the dot is not taken for an
    // extension.
    EXPECT_EQ(offered, data + QLatin1Char('/') + title + QStringLiteral(".pdf"));
    EXPECT_EQ(fieldShown, offered);

    nextSave.reset();
    click(window->BtnExport);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(QFileInfo(asked[0].fileName).absolutePath(), data);
    // Before any export, the save dialog opens in the data folder with an empty name.
    EXPECT_EQ(QFileInfo(asked[0].fileName).fileName(), QString());

    // a folder chosen once is where every later dialog opens, the print dialog's included
    const QString picked = home() + QStringLiteral("/picked");
    ASSERT_TRUE(QDir().mkpath(picked));
    exportAs(picked + QStringLiteral("/first.rtf"), 1);
    nextSave.reset();
    click(window->BtnExport);
    // After an export to picked/first.rtf, the next dialog offers first, without extension, in
    // that folder.
    EXPECT_EQ(asked.last().fileName, picked + QStringLiteral("/first"));
    uiHooks().printer = [&](QPrinter& p) {
        offered = p.outputFileName();
        return false;
    };
    click(window->BtnPrint);
    EXPECT_EQ(offered, picked + QLatin1Char('/') + title + QStringLiteral(".pdf"));

    // printed to a PDF in another folder, that folder comes next
    const QString other = home() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    // Accepting a print to a PDF in another folder makes that folder the one the next dialog opens
    // in.
    uiHooks().printer = [&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(other + QStringLiteral("/mine.pdf"));
        return true;
    };
    click(window->BtnPrint);
    EXPECT_TRUE(readFile(other + QStringLiteral("/mine.pdf")).startsWith("%PDF"));
    nextSave.reset();
    click(window->BtnExport);
    EXPECT_EQ(QFileInfo(asked.last().fileName).absolutePath(), other);

    // a folder that has gone since gives way to the data folder
    ASSERT_TRUE(QDir(other).removeRecursively());
    // Once that folder is removed, the dialog opens in the data folder again.
    click(window->BtnExport);
    EXPECT_EQ(QFileInfo(asked.last().fileName).absolutePath(), data);
}

TEST(ReportFileNameTest, TheTitleBecomesAFileNameWithItsAccentsAndDots)
{
    struct Case
    {
        const char* title;
        const char* name;
    };
    // Slashes and backslashes become hyphens, and control characters such as tab, DEL and 0x01 are
    // dropped. Leading and trailing spaces and dots are trimmed, while accents and emoji are kept.
    const Case cases[] = {
        {"Quillon PC for Web Sync v3.0 - Market", "Quillon PC for Web Sync v3.0 - Market.pdf"},
        {"Quillon v3.0 - Pesquisa de Satisfação 2026", "Quillon v3.0 - Pesquisa de Satisfação 2026.pdf"},
        {"Quillon v3.0 - Antes/Depois\\Agora", "Quillon v3.0 - Antes-Depois-Agora.pdf"},
        {"Quillon v3.0 - Tab\there\x7f and\x01 bell", "Quillon v3.0 - Tabhere and bell.pdf"},
        {"  ..hidden  ", "hidden.pdf"},
        {"Olá 😀", "Olá 😀.pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileNameFromTitle(QString::fromUtf8(c.title), QStringLiteral(".pdf")), QString::fromUtf8(c.name));
    // too long for the file system: cut at a whole character
    const QString longName = FileNameFromTitle(QString(200, QChar(0xE7)), QStringLiteral(".pdf"));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_EQ(longName, QString(125, QChar(0xE7)) + QStringLiteral(".pdf"));
    // 100 ASCII bytes plus 60 four-byte emoji make 340 bytes. The cut must fall between surrogate
    // pairs, so the character just before .pdf is not a lone high surrogate.
    const QString emoji =
        FileNameFromTitle(QString(100, QLatin1Char('x')) + QStringLiteral("😀").repeated(60), QStringLiteral(".pdf"));
    EXPECT_LE(emoji.toUtf8().size(), 255);
    EXPECT_FALSE(emoji.at(emoji.size() - 5).isHighSurrogate()) << "no half of a character is left";
    // The language is set because a title with nothing left after stripping falls back to the
    // PT-BR default name, while a lone separator still yields a hyphen.
    appState().AppLanguage = QStringLiteral("PT-BR");
    EXPECT_EQ(FileNameFromTitle(QStringLiteral(" / "), QStringLiteral(".pdf")), QStringLiteral("-.pdf"));
    EXPECT_EQ(FileNameFromTitle(QStringLiteral("\t."), QStringLiteral(".pdf")), QStringLiteral("Relatório.pdf"));
}

TEST_F(ReportTabTest, PrintGoesToThePrinterChosenInTheDialog)
{
    setPeriod(QDate(2026, 3, 2), QDate(2026, 3, 3));
    click(window->BtnRunReport);
    const QString pdf = home() + QStringLiteral("/report.pdf");
    QString jobTitle;
    bool accept = false;
    // The hook reads the job's document name, then sets PDF output to a file. Returning accept
    // decides whether printing goes ahead.
    uiHooks().printer = [&](QPrinter& p) {
        jobTitle = p.docName();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return accept;
    };
    click(window->BtnPrint);
    EXPECT_EQ(jobTitle, window->windowTitle() + QStringLiteral(" - Market"));
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "a cancelled print dialog prints nothing";
    accept = true;
    // With the dialog accepted, the same click writes a PDF to the chosen file.
    click(window->BtnPrint);
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF"));
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
}

} // namespace quillon::test
