/*
 * Checks that switching the program's language also switches the toolkit's own dialog texts, both
 * through QCoreApplication::translate and in a file dialog built at that moment. F10 is pressed to
 * go from English to Portuguese and back, twice, so a translator that installs only once or fails
 * to come off is caught. The closing calls show that asking UseToolkitLanguage for the language
 * already in use still returns true and keeps the translation in place.
 */
#include "EditingFixture.h"

#include "ToolkitLanguage.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>

namespace quillon::test {

using ToolkitLanguageTest = EditingTest;

// The words the toolkit's own file and print dialogs show, in each language.
struct ToolkitText
{
    // Translation context the toolkit looks the text up under.
    const char* context;
    // Untranslated text: it is the lookup key, and also the expected English result, since in
    // English translate must hand it back unchanged.
    const char* source;
    const char* portuguese;
};
const ToolkitText kToolkitTexts[] = {
    {"QFileDialog", "Look in:", "Procurar em:"},
    {"QFileDialog", "&Save", "&Salvar"},
    {"QPrintDialog", "&Options >>", "&Opções >>"},
    {"QPlatformTheme", "Cancel", "Cancelar"},
};

// The label a file dialog made now shows above its folder list.
QString lookInLabel()
{
    // Built anew on each call, so its label takes its text from whatever translator is installed
    // at that moment.
    QFileDialog dialog(nullptr, QString(), QString());
    // Forces the widget-based dialog, whose label findChild can reach by object name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    // A missing label gives a text that no expectation matches, so the test fails instead of
    // crashing.
    return label ? label->text() : QStringLiteral("<no label>");
}

TEST_F(ToolkitLanguageTest, TheToolkitsDialogsFollowTheLanguageKey)
{
    useLanguage("EN-US");
    for (const ToolkitText& t : kToolkitTexts)
        EXPECT_EQ(QCoreApplication::translate(t.context, t.source), QString::fromUtf8(t.source)) << t.source;
    EXPECT_EQ(lookInLabel(), QStringLiteral("Look in:"));

    // Two full rounds, so a second switch in each direction must work as the first one did.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->F10HotKey();
        settle();
        // Stops the round if F10 did not switch, since the text checks after it would then
        // mislead.
        ASSERT_EQ(appState().AppLanguage, QStringLiteral("PT-BR"));
        for (const ToolkitText& t : kToolkitTexts)
            EXPECT_EQ(QCoreApplication::translate(t.context, t.source), QString::fromUtf8(t.portuguese)) << t.source;
        EXPECT_EQ(lookInLabel(), QStringLiteral("Procurar em:"));

        window->F10HotKey();
        settle();
        ASSERT_EQ(appState().AppLanguage, QStringLiteral("EN-US"));
        for (const ToolkitText& t : kToolkitTexts)
            EXPECT_EQ(QCoreApplication::translate(t.context, t.source), QString::fromUtf8(t.source)) << t.source;
        EXPECT_EQ(lookInLabel(), QStringLiteral("Look in:"));
    }
    // asking again for the language in use changes nothing
    EXPECT_TRUE(UseToolkitLanguage(QStringLiteral("EN-US")));
    // Switching straight to Portuguese and then asking for it again must still report success.
    EXPECT_TRUE(UseToolkitLanguage(QStringLiteral("PT-BR")));
    EXPECT_TRUE(UseToolkitLanguage(QStringLiteral("PT-BR")));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Procurar em:"));
    useLanguage("EN-US");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

} // namespace quillon::test
