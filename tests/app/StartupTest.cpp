/*
 * Checks the main window from its first activation on. The tests cover an empty home that gains
 * its folders, a database with ten form types and Portuguese captions, and F10 swapping the
 * captions between Portuguese and English while moving the survey cursor to the first row. They
 * also cover hot keys that give way to a modal dialog or a disabled page control, the about box,
 * the logo click, and a first activation that fails. Every test reads back the WindowTest
 * fixture's window, data module, app state and its recorded beeps, messages, dialog titles and
 * opened URLs. expectLanguage holds the captions of one language, so both switch directions are
 * compared with the same literal texts.
 */
#include "WindowFixture.h"

#include "Captions.h"
#include "Folders.h"
#include "UAbout.h"
#include "VersInfo.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>

namespace quillon::test {

namespace {

// One widget's object name with the text it must show in each language; the texts are UTF-8 source
// literals, so expectLanguage decodes them with fromUtf8.
struct Expected
{
    const char* object;
    const char* portuguese;
    const char* english;
};

// Texts that a person sees, written out here rather than read back from the caption table.
const Expected kTexts[] = {
    {"Label1", "Nome:", "Name:"},
    {"Label2", "Comentários:", "Comments:"},
    {"Label5", "Formulário:", "Form Type:"},
    {"Label11", "Pular para:", "Jump To:"},
    {"Label21", "Confirme a Senha:", "Confirm Password:"},
    {"Label22", "No.Serial:", "Serial No.:"},
    {"Label30", "Todas as marcas registradas são de seus respectivos proprietários.",
     "Designated trademarks and brands are the property of their respective owners."},
    {"Label33", "Pressione Esc para para o processo!", "Press Esc to stop the process!"},
    {"BitBtn2", "Gravar", "Post"},
    {"Button1", "Restaurar padrão", "Restore default"},
    {"BtnAllDatesReport", "Tudo", "ALL"},
    {"DBCheckBox2", "Complemento", "Complete"},
    {"DBCheckBox1", "Requerido", "Required"},
    {"LabeledEdit2Label", "Caminho completo de localização da base de dados", "Database full path localization"},
    {"grpSyncItem1", "Descarregar Respostas da Web", "Download Responses from Web"},
};

// Portuguese tab captions in page order, paired by index with kTabsEn; expectLanguage reads 11
// entries from each, so both arrays must keep that length and order.
const char* kTabsPt[] = {"Pesquisas",  "Perguntas",     "Opções",    "Condições", "Complete", "Visualizar",
                         "Operadores", "Sincronização", "Respostas", "Relatório", "Planilha"};
const char* kTabsEn[] = {"Surveys",   "Questions",       "Choices",   "Conditionals", "Complete", "Browse",
                         "Operators", "Synchronization", "Responses", "Report",       "Worksheet"};

// Reads the caption of a label or of any button, the widget kinds kTexts names; any other widget
// yields a marker text that no expected caption equals, so a wrong widget type fails the
// comparison instead of crashing.
QString textOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    return QStringLiteral("<no text>");
}

} // namespace

class StartupTest : public WindowTest
{
protected:
    // Compares every caption a language switch touches with one language, pt choosing Portuguese:
    // widget texts, tab titles, navigator tooltips, the delete prompt, the save filter, the first
    // memo line and three grid headers. A missing widget stops the test through ASSERT_NE, since
    // its text cannot be read.
    void expectLanguage(bool pt)
    {
        for (const Expected& e : kTexts) {
            auto* w = window->findChild<QWidget*>(QString::fromLatin1(e.object));
            ASSERT_NE(w, nullptr) << e.object;
            EXPECT_EQ(textOf(w), QString::fromUtf8(pt ? e.portuguese : e.english)) << e.object;
        }
        // Reads 11 tab titles by index, so the page control must hold at least that many tabs.
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(window->PageControl1->tabText(i), QString::fromUtf8(pt ? kTabsPt[i] : kTabsEn[i])) << i;
        // the box keeps the one title the editor refresh gives it, in both languages
        EXPECT_EQ(window->BoxDatabase->title(), QStringLiteral(" SQLite Database "));
        EXPECT_EQ(window->DBNavigatorQuestions->button(DBNavigator::nbPost)->toolTip(),
                  pt ? QStringLiteral("Grava edição") : QStringLiteral("Post edit"));
        EXPECT_EQ(window->DBNavigatorComplete->button(DBNavigator::nbFirst)->toolTip(),
                  pt ? QStringLiteral("Primeiro registro") : QStringLiteral("First record"));
        EXPECT_EQ(appState().DeleteConfirmText,
                  pt ? QStringLiteral("Excluir o registro?") : QStringLiteral("Delete record?"));
        EXPECT_EQ(window->SaveDialog2Filter,
                  pt ? QStringLiteral("Arquivo texto separado por vígulas (*.csv)|*.CSV")
                     : QStringLiteral("Text file in Comma Separated Values format (*.csv)|*.CSV"));
        // Only the first memo line is compared; the tests that call this leave the network down,
        // so that line carries the offline message.
        EXPECT_EQ(window->MemoSync->toPlainText().split(QLatin1Char('\n')).first(),
                  pt ? QStringLiteral("> Sem conexão à Internet. Sincronização indisponível!")
                     : QStringLiteral("> No Internet connection. Synchronization unavailable!"));
        // Reads a column header from the grid's model at display role, so the check does not
        // depend on how the view draws it.
        auto header = [](DBGrid* g, int c) {
            return g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        };
        EXPECT_EQ(header(window->DBGridSurveys, 0), pt ? QStringLiteral("Nome") : QStringLiteral("Name"));
        EXPECT_EQ(header(window->DBGridConditionals, 0),
                  pt ? QStringLiteral("Pergunta Base") : QStringLiteral("Question Base"));
        EXPECT_EQ(header(window->DBGridOperators, 1), pt ? QStringLiteral("Localização") : QStringLiteral("Location"));
    }
};

// Before activation a fresh home has only the settings folder; activate() then makes the data
// folder and database, fills ten form types in Portuguese and applies Portuguese captions.
TEST_F(StartupTest, FirstStartInAnEmptyHomeCreatesFoldersDatabaseAndPortugueseCaptions)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillon PC for Web Sync v3.0"));
    EXPECT_EQ(window->minimumWidth(), 800);
    EXPECT_TRUE(window->BitBtn1->isEnabled());
    EXPECT_FALSE(window->BitBtn2->isEnabled());
    EXPECT_FALSE(window->Button1->isEnabled());
    EXPECT_TRUE(QDir(home() + QStringLiteral("/.config/Norvane/Quillon")).exists());
    EXPECT_FALSE(appState().Activated);

    activate();

    const QString dataFolder = home() + QStringLiteral("/Documents/Quillon");
    EXPECT_TRUE(appState().Activated);
    EXPECT_TRUE(QFileInfo::exists(dataFolder + QStringLiteral("/Quillon.db")));
    EXPECT_EQ(appState().DataFolder, dataFolder);
    EXPECT_EQ(window->LabeledEdit2->text(), dataFolder);
    // ASSERT because first() and value() below need the rows to be there.
    ASSERT_EQ(data->TTypes.recordCount(), 10);
    data->TTypes.first();
    EXPECT_EQ(data->TTypes.value(QStringLiteral("FormType")).toString(), FormTypeName(1, QStringLiteral("PT-BR")));
    expectLanguage(true);

    // with no survey only the Surveys and Operators tabs are offered
    QStringList visible;
    // Collects object names of the visible tabs in page order, so the comparison checks their
    // order as well.
    for (int i = 0; i < window->PageControl1->count(); ++i)
        if (window->PageControl1->isTabVisible(i))
            visible << window->PageControl1->widget(i)->objectName();
    EXPECT_EQ(visible, (QStringList{QStringLiteral("TabSurveys"), QStringLiteral("TabOperators")}));

    // a later activation neither reads the settings again nor reopens anything
    appState().AppLanguage = QStringLiteral("EN-US");
    window->FormActivate();
    EXPECT_EQ(appState().AppLanguage, QStringLiteral("EN-US"));
    EXPECT_EQ(window->PageControl1->tabText(0), QStringLiteral("Pesquisas"));

    // nothing is written on close
    window->close();
    // Closing must not create the settings file, which activation did not write either.
    EXPECT_FALSE(QFileInfo::exists(appState().IniFileName));
}

// Two surveys leave the cursor on row 1, and an operator's sync time gives a date field to watch.
// Each F10 flips AppLanguage, beeps once, moves TSurveys to row 0 and recaptions everything.
TEST_F(StartupTest, F10TwiceSwitchesToEnglishAndBackAndReturnsToTheFirstRecords)
{
    activate();
    addSurvey(QStringLiteral("Alpha"));
    addSurvey(QStringLiteral("Beta"));
    data->TSurveys.last();
    ASSERT_EQ(data->TSurveys.currentIndex(), 1);
    data->Conn.exec(QStringLiteral("INSERT INTO Operators ([User], LastSync) VALUES ('ana', :t)"),
                    {{QStringLiteral("t"), QDateTime(QDate(2018, 3, 7), QTime(14, 5, 9))}});
    data->TOperators.refresh();
    EXPECT_EQ(window->DBText2->text(), QStringLiteral("07/03/2018 14:05:09"));

    window->F10HotKey();
    // shown values follow the new formats too
    EXPECT_EQ(window->DBText2->text(), QStringLiteral("3/7/2018 2:5:9 pm"));
    EXPECT_EQ(appState().AppLanguage, QStringLiteral("EN-US"));
    EXPECT_EQ(data->TSurveys.currentIndex(), 0);
    EXPECT_EQ(beeps, 1);
    data->TTypes.first();
    EXPECT_EQ(data->TTypes.value(QStringLiteral("FormType")).toString(), FormTypeName(1, QStringLiteral("EN-US")));
    expectLanguage(false);

    // Moving to the last row again proves the return to row 0 comes from the second switch and is
    // not left over.
    data->TSurveys.last();
    window->F10HotKey();
    EXPECT_EQ(appState().AppLanguage, QStringLiteral("PT-BR"));
    EXPECT_EQ(data->TSurveys.currentIndex(), 0);
    EXPECT_EQ(beeps, 2);
    expectLanguage(true);
    EXPECT_EQ(window->DBText2->text(), QStringLiteral("07/03/2018 14:05:09"));
    EXPECT_TRUE(messages.isEmpty());
}

// F10 is ignored while a modal dialog is active or while the page control is disabled; Esc still
// acts under a dialog.
TEST_F(StartupTest, HotKeysRespectAnOpenDialogAndARunningOperation)
{
    activate();
    addSurvey(QStringLiteral("Alpha"));
    addSurvey(QStringLiteral("Beta"));
    data->TSurveys.last();
    QDialog confirmation(window.get());
    confirmation.setModal(true);
    confirmation.show();
    // settle lets the event loop make the dialog the active modal widget before the hot keys are
    // sent.
    settle();
    ASSERT_EQ(QApplication::activeModalWidget(), &confirmation);
    // F10 under a dialog would reopen the tables and move the row the dialog is about
    window->F10HotKey();
    EXPECT_EQ(appState().AppLanguage, QStringLiteral("PT-BR"));
    EXPECT_EQ(data->TSurveys.currentIndex(), 1);
    // Esc still closes the dialog, and raises the stop flag
    window->EscHotKey();
    EXPECT_FALSE(confirmation.isVisible());
    EXPECT_EQ(confirmation.result(), int(QDialog::Rejected));
    EXPECT_TRUE(appState().StopRequested);

    // The disabled page control alone blocks F10; once it is enabled again the next F10 switches
    // to English.
    window->PageControl1->setEnabled(false); // a long operation runs
    window->F10HotKey();
    EXPECT_EQ(appState().AppLanguage, QStringLiteral("PT-BR"));
    window->PageControl1->setEnabled(true);
    window->F10HotKey();
    EXPECT_EQ(appState().AppLanguage, QStringLiteral("EN-US"));
}

TEST_F(StartupTest, ReachableNetworkGivesTheSynchronizationLine)
{
    // networkUp must be set before activate so that the probe begun at activation finds the
    // network.
    networkUp = true;
    activate();
    // the first caption pass shows what was known; the finished probe corrects the first line
    EXPECT_EQ(window->MemoSync->toPlainText().split(QLatin1Char('\n')).first(),
              QStringLiteral("> Esta aplicação pode sincronizar dispositivos Quillon via Web Service."));
    EXPECT_TRUE(window->probe()->available());
}

// Without a dialog Esc only sets StopRequested: the language stays and no beep is counted.
TEST_F(StartupTest, EscOnlyRaisesTheStopFlag)
{
    activate();
    const QString lang = appState().AppLanguage;
    window->EscHotKey();
    EXPECT_TRUE(appState().StopRequested);
    EXPECT_EQ(appState().AppLanguage, lang);
    EXPECT_EQ(beeps, 0);
}

// The lower-case "pt-br" case still gives the Portuguese title and version, so the about box
// compares the language code without regard to case.
TEST_F(StartupTest, AboutBoxFollowsItsOwnLanguageRule)
{
    activate();
    struct Case
    {
        const char* language;
        const char* title;
        const char* version;
    };
    const Case cases[] = {{"PT-BR", "Sobre", "Versão 3.0.0.0"},
                          {"EN-US", "About", "Version 3.0.0.0"},
                          {"pt-br", "Sobre", "Versão 3.0.0.0"}};
    for (const Case& c : cases) {
        appState().AppLanguage = QString::fromLatin1(c.language);
        window->lblCopyrightClick();
        auto* about = window->findChild<TAbout*>();
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(dialogTitles.last(), QString::fromUtf8(c.title)) << c.language;
        EXPECT_EQ(about->Label3->text(), QString::fromUtf8(c.version)) << c.language;
        EXPECT_EQ(about->Label1->text(), QStringLiteral("Quillon"));
        EXPECT_EQ(about->Label2->text(), QStringLiteral("Quillon PC for Web Sync"));
        EXPECT_TRUE(about->Label4->text().startsWith(QStringLiteral("Copyright ")));
        EXPECT_FALSE(about->Memo1->toPlainText().isEmpty());
        // The fixed size is checked in every language.
        EXPECT_EQ(about->size(), QSize(360, 234));
    }
    // The about box's image click is recorded in the fixture's openedUrls, the same hook the main
    // logo uses.
    window->findChild<TAbout*>()->Image1Click();
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls.first(), QUrl(QStringLiteral("https://www.norvane.com.br")));
}

TEST_F(StartupTest, LogoOpensTheMakersSiteThroughTheHook)
{
    activate();
    window->Image1Click();
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls.first(), QUrl(QStringLiteral("https://www.norvane.com.br")));
}

// A settings file naming a database under /proc, where no folder can be made, makes the first
// activation fail with one error message and leaves Activated false.
TEST_F(StartupTest, FailedFirstActivationIsReportedAndRunsAgainLater)
{
    // a settings file pointing the database into a folder that cannot exist
    QDir().mkpath(appState().SettingsFolder);
    QFile ini(appState().IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The Database key under MainData gives the database path; the file is written with CRLF line
    // ends.
    ini.write("[MainData]\r\nDatabase=/proc/no-such-place/Quillon.db\r\n");
    ini.close();

    activate();
    EXPECT_FALSE(appState().Activated);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().kind, int(mtError));
    EXPECT_FALSE(messages.first().text.isEmpty());

    ASSERT_TRUE(QFile::remove(appState().IniFileName));
    // Because Activated stayed false, this activation runs the first-start work again, and it
    // succeeds without a second message.
    activate();
    EXPECT_TRUE(appState().Activated);
    EXPECT_EQ(messages.size(), 1);
}

} // namespace quillon::test
