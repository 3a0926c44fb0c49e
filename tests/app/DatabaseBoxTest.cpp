/*
 * Drives the database-folder box of the activated window through its buttons and checks the
 * enabled buttons, the application state, the ini file and the messages raised. Edit (BitBtn1)
 * opens the box, Post (BitBtn2) checks the folder it holds, and Cancel (BitBtn3) and Restore
 * (Button1) leave it. The helpers idle and editing name the two button patterns the box switches
 * between. Each test starts from the folder in use at activation, kept in defaultFolder.
 */
#include "WindowFixture.h"

#include <QDir>
#include <QFileInfo>

namespace quillon::test {

class DatabaseBoxTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        activate();
        // Read before any test changes it, so a test can type the folder in use back or compare
        // against it.
        defaultFolder = appState().DataFolder;
    }
    // Idle: only BitBtn1 can be pressed and the folder text cannot be edited.
    bool idle() const
    {
        return window->BitBtn1->isEnabled() && !window->BitBtn2->isEnabled() && !window->BitBtn3->isEnabled() &&
               !window->Button1->isEnabled() && !window->LabeledEdit2->isEnabled();
    }
    bool editing() const
    {
        // Editing is the exact opposite of idle, with the folder picker SpeedButton5 enabled as
        // well.
        return !window->BitBtn1->isEnabled() && window->BitBtn2->isEnabled() && window->BitBtn3->isEnabled() &&
               window->Button1->isEnabled() && window->LabeledEdit2->isEnabled() && window->SpeedButton5->isEnabled();
    }
    QString defaultFolder;
};

TEST_F(DatabaseBoxTest, PostWithTheSameFolderOnlyResetsTheButtons)
{
    ASSERT_TRUE(idle());
    window->BitBtn1Click();
    EXPECT_TRUE(editing());
    const QString db = appState().DbDatabase;
    // The folder is unchanged, so Post returns to idle with no message, no database switch and no
    // ini file written.
    window->BitBtn2Click();
    EXPECT_TRUE(idle());
    EXPECT_EQ(appState().DbDatabase, db);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(appState().IniFileName));
    EXPECT_TRUE(data->TSurveys.active());
}

TEST_F(DatabaseBoxTest, MissingFolderIsRefusedAndTheBoxStaysInEditing)
{
    window->BitBtn1Click();
    window->LabeledEdit2->setText(home() + QStringLiteral("/nowhere"));
    // The text is set directly rather than typed, so RefreshEditorState brings the buttons up to
    // date.
    window->RefreshEditorState();
    EXPECT_FALSE(window->Button1->isHidden()); // the path differs from the data folder
    window->BitBtn2Click();
    ASSERT_EQ(messages.size(), 1);
    // The default language gives the Portuguese text. After AppLanguage changes, the same refusal
    // comes in English, so the text is chosen at each post.
    EXPECT_EQ(messages.first().text, QStringLiteral("Pasta inexistente!"));
    EXPECT_EQ(messages.first().kind, int(mtError));
    EXPECT_TRUE(editing());
    // One refusal gives exactly one beep, and the box stays in editing so the path can be
    // corrected.
    EXPECT_EQ(beeps, 1);

    appState().AppLanguage = QStringLiteral("EN-US");
    window->BitBtn2Click();
    EXPECT_EQ(messages.last().text, QStringLiteral("Folder do not exist!"));
}

TEST_F(DatabaseBoxTest, NewFolderCreatesTheDatabaseAfterYesOnly)
{
    const QString other = home() + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    window->BitBtn1Click();
    // setNextDirectory sets what the folder picker returns, and the prompt it showed is recorded
    // for the check below.
    dialogs::setNextDirectory(other);
    window->SpeedButton5Click();
    EXPECT_EQ(window->LabeledEdit2->text(), other);
    EXPECT_EQ(dialogs::lastDirectoryPrompt(), QStringLiteral("Selecione a pasta de localização da base de dados:"));

    // No: nothing happens, the box waits
    answers = {mrNo};
    // The answers queue replies to the next confirmation. With No, no Quillon.db is created and
    // the box keeps waiting.
    window->BitBtn2Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().kind, int(mtConfirmation));
    EXPECT_TRUE(messages.first().text.startsWith(QStringLiteral("ATENÇÃO: base de dados Quillon inexistente")));
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/Quillon.db")));
    EXPECT_TRUE(editing());

    // Yes: a new database there, in use and remembered
    answers = {mrYes};
    // With Yes, the file is created, becomes the database in use and its path is written to the
    // ini file.
    window->BitBtn2Click();
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/Quillon.db")));
    EXPECT_EQ(appState().DbDatabase, other + QStringLiteral("/Quillon.db"));
    EXPECT_EQ(appState().DataFolder, other);
    EXPECT_TRUE(data->TSurveys.active());
    // A freshly created database already holds 10 rows in TTypes.
    EXPECT_EQ(data->TTypes.recordCount(), 10);
    EXPECT_TRUE(idle());
    QFile ini(appState().IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(ini.readAll()).contains(other + QStringLiteral("/Quillon.db")));

    // Restore puts back the folder of the database in use and posts without a change
    window->BitBtn1Click();
    window->LabeledEdit2->setText(defaultFolder);
    // The text is set to the default folder, yet Restore gives back `other`, the folder of the
    // database now in use. The message count stays at 2, the two confirmations, so the post it
    // makes asks nothing.
    window->Button1Click();
    EXPECT_EQ(window->LabeledEdit2->text(), other);
    EXPECT_EQ(appState().DbDatabase, other + QStringLiteral("/Quillon.db"));
    EXPECT_EQ(messages.size(), 2);
    EXPECT_TRUE(idle());
}

TEST_F(DatabaseBoxTest, AFolderWhoseFileIsNoDatabaseLeavesTheOpenOneInUse)
{
    addSurvey(QStringLiteral("Kept"));
    const QString db = appState().DbDatabase;
    const QString other = home() + QStringLiteral("/Broken");
    ASSERT_TRUE(QDir().mkpath(other));
    QFile junk(other + QStringLiteral("/Quillon.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 'x' bytes are not an SQLite file, so opening the folder fails with the engine's
    // message.
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    window->BitBtn1Click();
    window->LabeledEdit2->setText(other);
    window->BitBtn2Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().kind, int(mtError));
    EXPECT_TRUE(messages.first().text.contains(QStringLiteral("not a database"))) << qPrintable(messages.first().text);
    EXPECT_EQ(appState().DbDatabase, db);
    EXPECT_TRUE(data->TSurveys.active());
    EXPECT_EQ(data->TSurveys.value(QStringLiteral("Name")).toString(), QStringLiteral("Kept"));
    QFile ini(appState().IniFileName);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The next start still opens the same database, because the refused folder never reaches the
    // ini file.
    EXPECT_FALSE(QString::fromUtf8(ini.readAll()).contains(other)) << "the next start opens the same database";
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    // The refused file is left byte for byte as written.
    EXPECT_EQ(junk.readAll(), QByteArray(4096, 'x'));
}

TEST_F(DatabaseBoxTest, CancelledPickerAndCancelKeepTheText)
{
    window->BitBtn1Click();
    // An empty directory stands for a cancelled picker, which leaves the text as it was.
    dialogs::setNextDirectory(QString());
    window->SpeedButton5Click();
    EXPECT_EQ(window->LabeledEdit2->text(), defaultFolder);
    window->LabeledEdit2->setText(QStringLiteral("/somewhere/else"));
    // Cancel keeps the typed text, and Button1 stays shown because that text still differs from
    // the data folder.
    window->BitBtn3Click();
    EXPECT_TRUE(idle());
    EXPECT_EQ(window->LabeledEdit2->text(), QStringLiteral("/somewhere/else"));
    EXPECT_FALSE(window->Button1->isHidden());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DatabaseBoxTest, EditCancelsAPendingSurveyEdit)
{
    // An unposted insert puts the survey view in editing, and opening the box cancels it.
    data->TSurveys.insert();
    window->BitBtn1Click();
    EXPECT_FALSE(data->TSurveys.isEditing());
    EXPECT_TRUE(editing());
}

} // namespace quillon::test
