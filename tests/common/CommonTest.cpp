/*
 * Checks the shared helpers: how a message request is built per language, how the display
 * callback's answer is returned, the date and time formats per language, the date editor format,
 * the character filter, and the version table. Tests that touch the global app state reset it
 * first, and those that install a display callback remove it again so later tests show nothing.
 */
#include "AppState.h"
#include "LanguageFormats.h"
#include "MessageDialog.h"
#include "TextTools.h"
#include "VersInfo.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace quillon;

namespace {

// One row of the table: the language, kind, buttons and help context given, then the path, title,
// icon and buttons expected.
struct DialogCase
{
    const char* language;
    int kind;
    MsgDlgButtons buttons;
    int helpContext;
    MsgPath path;
    const char* title;
    MsgIcon icon;
    MsgDlgButtons shown;
};

class MessageDialogTest : public ::testing::TestWithParam<DialogCase>
{
protected:
    // Each case starts from a reset state, since the language is global.
    void SetUp() override { resetAppState(); }
    void TearDown() override { setMessagePresenter(nullptr); }
};

// BuildMessageRequest only builds the request, so nothing is shown and no display callback is
// needed.
TEST_P(MessageDialogTest, PicksPathTitleIconAndButtonsByLanguage)
{
    const DialogCase& c = GetParam();
    appState().AppLanguage = QString::fromLatin1(c.language);
    const MessageRequest r = BuildMessageRequest(QStringLiteral("x"), c.kind, c.buttons, c.helpContext);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.title, QString::fromUtf8(c.title));
    EXPECT_EQ(r.icon, c.icon);
    EXPECT_EQ(r.shownButtons, c.shown);
}

// In PT-BR with no help context, requests go the system way with Portuguese titles. A positive
// help context or any language other than exact PT-BR goes the toolkit way with English titles.
// The lowercase code shows that the match is case-sensitive. The custom kind takes the
// application's name as its title and a warning icon.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDialogTest,
    ::testing::Values(
        DialogCase{"PT-BR", mtConfirmation, mbYes | mbNo, 0, MsgPath::System, "Confirmação", MsgIcon::Question,
                   mbYes | mbNo},
        DialogCase{"PT-BR", mtWarning, mbOK | mbCancel, 0, MsgPath::System, "Atenção", MsgIcon::Warning,
                   mbOK | mbCancel},
        DialogCase{"PT-BR", mtError, mbOK, 0, MsgPath::System, "Erro", MsgIcon::Error, mbOK},
        DialogCase{"PT-BR", mtInformation, mbOK, 0, MsgPath::System, "Informação", MsgIcon::Information, mbOK},
        // a set the system box does not know shows OK alone
        DialogCase{"PT-BR", mtWarning, mbOK | mbYes, 0, MsgPath::System, "Atenção", MsgIcon::Warning, mbOK},
        DialogCase{"PT-BR", mtCustom, mbOK, 0, MsgPath::System, "Quillon PC", MsgIcon::Warning, mbOK},
        // a positive help context always takes the toolkit path
        DialogCase{"PT-BR", mtError, mbOK, 7, MsgPath::Toolkit, "Error", MsgIcon::Error, mbOK},
        DialogCase{"EN-US", mtConfirmation, mbYes | mbNo, 0, MsgPath::Toolkit, "Confirm", MsgIcon::Question,
                   mbYes | mbNo},
        DialogCase{"EN-US", mtWarning, mbOK | mbCancel, 0, MsgPath::Toolkit, "Warning", MsgIcon::Warning,
                   mbOK | mbCancel},
        // any other code follows the English path
        DialogCase{"pt-br", mtInformation, mbOK, 0, MsgPath::Toolkit, "Information", MsgIcon::Information, mbOK}));

TEST(MessageDialog, ReturnsThePresentersAnswerOnBothPaths)
{
    resetAppState();
    for (const char* lang : {"PT-BR", "EN-US"}) {
        appState().AppLanguage = QString::fromLatin1(lang);
        for (int answer : {int(mrYes), int(mrNo)}) {
            // The display callback stands in for any dialog and returns the chosen answer.
            setMessagePresenter([answer](const MessageRequest&) { return answer; });
            // Yes and No both come back unchanged on the system path and the toolkit path.
            EXPECT_EQ(MessageDialog(QStringLiteral("?"), mtConfirmation, mbYes | mbNo), answer) << lang;
        }
    }
    setMessagePresenter(nullptr);
}

TEST(MessageDialog, AnErrorThatEndsAHandlerIsTitledWithTheApplication)
{
    resetAppState();
    for (const char* lang : {"PT-BR", "EN-US"}) {
        appState().AppLanguage = QString::fromLatin1(lang);
        MessageRequest seen;
        setMessagePresenter([&seen](const MessageRequest& r) {
            seen = r;
            return int(mrOk);
        });
        // ShowException returns the display callback's answer, here OK.
        EXPECT_EQ(ShowException(QStringLiteral("disk I/O error")), int(mrOk));
        // The title is the application's name in both languages, not the language's error title.
        EXPECT_EQ(seen.title, QStringLiteral("Quillon PC")) << lang;
        EXPECT_EQ(seen.text, QStringLiteral("disk I/O error"));
        EXPECT_EQ(seen.kind, int(mtError));
        EXPECT_EQ(seen.icon, MsgIcon::Error);
        EXPECT_EQ(seen.shownButtons, MsgDlgButtons(mbOK));
    }
    setMessagePresenter(nullptr);
}

TEST(LanguageFormats, ShortDateAndTimeFollowTheLanguage)
{
    resetAppState();
    // 14:05:09 is used because its hour, minute and second each need padding or a 12-hour change.
    const QDateTime t(QDate(2018, 3, 7), QTime(14, 5, 9));
    appState().AppLanguage = QStringLiteral("EN-US");
    SetLanguageFormats();
    EXPECT_EQ(ShortDate(t.date()), QStringLiteral("3/7/2018"));
    // The English times drop leading zeros on minutes and seconds, so 14:05 shows as "2:5 pm" and
    // 00:07:03 as "12:7:3 am".
    EXPECT_EQ(ShortTime(t.time()), QStringLiteral("2:5 pm"));
    EXPECT_EQ(LongTime(QTime(0, 7, 3)), QStringLiteral("12:7:3 am"));
    EXPECT_EQ(languageFormats().currencySymbol, QStringLiteral("$"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("mmm"), t), QStringLiteral("Mar"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("mmmm"), QDateTime(QDate(2018, 2, 1), QTime())),
              QStringLiteral("February"));

    appState().AppLanguage = QStringLiteral("PT-BR");
    SetLanguageFormats();
    // Portuguese puts the day first with zero padding and uses 24-hour times with padded minutes
    // and seconds.
    EXPECT_EQ(ShortDate(t.date()), QStringLiteral("07/03/2018"));
    EXPECT_EQ(ShortTime(t.time()), QStringLiteral("14:05"));
    EXPECT_EQ(LongTime(t.time()), QStringLiteral("14:05:09"));
    EXPECT_EQ(languageFormats().currencySymbol, QStringLiteral("R$"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("mmm"), QDateTime(QDate(2018, 2, 1), QTime())), QStringLiteral("Fev"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("mmmm"), QDateTime(QDate(2018, 12, 1), QTime())),
              QStringLiteral("Dezembro"));
}

TEST(LanguageFormats, DateEditorsShowTheShortDateOfTheLanguage)
{
    // the editor's own letters, checked by what the editor then shows and reads back
    const QDate march7(2018, 3, 7);
    // Each language's short date turned into date editor letters, and the text the editor shows
    // for day 7 of month 3.
    struct Case
    {
        const char* language;
        const char* format;
        const char* shown;
    };
    for (const Case c : {Case{"EN-US", "M/d/yyyy", "3/7/2018"}, Case{"PT-BR", "dd/MM/yyyy", "07/03/2018"},
                         Case{"pt-br", "M/d/yyyy", "3/7/2018"}}) {
        const LanguageFormats f = formatsFor(QString::fromLatin1(c.language));
        const QString format = ShortDateEditFormat(f);
        EXPECT_EQ(format, QString::fromLatin1(c.format)) << c.language;
        // Formatting with the C locale and parsing the same text back must both hold, so the
        // letters work in both directions.
        EXPECT_EQ(QLocale::c().toString(march7, format), QString::fromLatin1(c.shown)) << c.language;
        EXPECT_EQ(QLocale::c().toDate(QString::fromLatin1(c.shown), format), march7) << c.language;
    }
    // "/" stands for the date separator of the formats
    LanguageFormats dotted = formatsFor(QStringLiteral("PT-BR"));
    // In the formats' own letters a lowercase m is the month, as the result 7.3.2018 shows, and
    // each "/" becomes the separator.
    dotted.shortDateFormat = QStringLiteral("d/m/yyyy");
    dotted.dateSeparator = QLatin1Char('.');
    EXPECT_EQ(QLocale::c().toString(march7, ShortDateEditFormat(dotted)), QStringLiteral("7.3.2018"));
}

TEST(TextTools, KeepAllowedCharsFiltersThenCuts)
{
    // Each character not in the allowed set is dropped, and the match is case-sensitive, so "aAbB"
    // keeps only "ab".
    EXPECT_EQ(KeepAllowedChars(QStringLiteral("10.0.0.1"), QStringLiteral("0123456789."), 0),
              QStringLiteral("10.0.0.1"));
    EXPECT_EQ(KeepAllowedChars(QStringLiteral("a1b2c3"), QStringLiteral("0123456789"), 0), QStringLiteral("123"));
    EXPECT_EQ(KeepAllowedChars(QStringLiteral("aAbB"), QStringLiteral("ab"), 0), QStringLiteral("ab"));
    // A positive limit cuts after filtering, so six digits with a limit of 4 keep the first four.
    // A limit of 0 means no cut.
    EXPECT_EQ(KeepAllowedChars(QStringLiteral("123456"), QStringLiteral("0123456789"), 4), QStringLiteral("1234"));
    EXPECT_EQ(KeepAllowedChars(QString(), QStringLiteral("x"), 3), QString());
}

TEST(VersionInfo, AnswersTheEightKeysIgnoringCase)
{
    TVersionInfo v;
    // Keys are answered from the program's own table without opening a file first.
    EXPECT_EQ(v.FileDescription(), QStringLiteral("Quillon PC for Web Sync"));
    EXPECT_EQ(v.FileVersion(), QStringLiteral("3.0.0.0"));
    EXPECT_EQ(v.ProductName(), QStringLiteral("Quillon"));
    EXPECT_EQ(v.ProductVersion(), QStringLiteral("2.00"));
    EXPECT_EQ(v.InternalName(), QStringLiteral("Quillon"));
    EXPECT_EQ(v.CompanyName(), QStringLiteral("Norvane Sistemas Ltda."));
    // the table spells LegalCopyright and OriginalFilename
    EXPECT_EQ(v.OriginalFileName(), QStringLiteral("quillon"));
    EXPECT_EQ(v.LegalCopyRight(), QStringLiteral("© 2026 Norvane Sistemas Ltda."));
    // GetKey matches key names in any case; an unknown key reads empty.
    EXPECT_EQ(v.GetKey(QStringLiteral("legalcopyright")), QStringLiteral("© 2026 Norvane Sistemas Ltda."));
    EXPECT_EQ(v.GetKey(QStringLiteral("FILEVERSION")), QStringLiteral("3.0.0.0"));
    EXPECT_TRUE(v.GetKey(QStringLiteral("NoSuchKey")).isEmpty());
}

TEST(VersionInfo, CloseEmptiesEveryKeyUntilTheNextOpen)
{
    TVersionInfo v;
    // After Close, every key and the file name read empty.
    v.Close();
    EXPECT_TRUE(v.FileVersion().isEmpty());
    EXPECT_TRUE(v.fileName().isEmpty());
    // An empty file name reopens the program's own table.
    v.OpenFile(QString());
    EXPECT_EQ(v.FileVersion(), QStringLiteral("3.0.0.0"));
    // another file carries no table of ours: every key reads empty, no error
    v.OpenFile(QStringLiteral("/bin/sh"));
    EXPECT_TRUE(v.FileDescription().isEmpty());
}

} // namespace
