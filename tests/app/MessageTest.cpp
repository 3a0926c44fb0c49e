/*
 * Checks the message dialog layer through the TestHome fixture, whose answers list supplies the
 * reply to each dialog and whose messages list records each request made. One test drives
 * MessageDialog and checks that AppLanguage chooses the path and the title: PT-BR goes by
 * MsgPath::System and EN-US by MsgPath::Toolkit, and both return the same mr codes. The other two
 * build the real QMessageBox from BuildMessageRequest. One runs it modally through ShowMessageBox
 * and presses a button from a zero-delay timer. The other only builds it with CreateMessageBox and
 * inspects it. In both, MessageBoxResult maps each button back to its result.
 */
#include "AppHooks.h"
#include "AppState.h"
#include "TestHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace quillon::test {

using MessageTest = TestHome;

TEST_F(MessageTest, ResultsAreTheSameNumbersOnBothPaths)
{
    struct Case
    {
        const char* language;
        int answer;
        MsgPath path;
        const char* title;
    };
    // Each language is tried with both answers, so a result that depended on the path rather than
    // on the answer given would fail in one of the pairs.
    const Case cases[] = {{"PT-BR", mrYes, MsgPath::System, "Confirmação"},
                          {"PT-BR", mrNo, MsgPath::System, "Confirmação"},
                          {"EN-US", mrYes, MsgPath::Toolkit, "Confirm"},
                          {"EN-US", mrNo, MsgPath::Toolkit, "Confirm"}};
    for (const Case& c : cases) {
        appState().AppLanguage = QString::fromLatin1(c.language);
        answers = {c.answer};
        EXPECT_EQ(MessageDialog(QStringLiteral("Continue?"), mtConfirmation, mbYes | mbNo, 0), c.answer);
        // messages keeps growing across the loop, so last() is the request this pass made.
        EXPECT_EQ(messages.last().path, c.path);
        EXPECT_EQ(messages.last().title, QString::fromUtf8(c.title));
        EXPECT_EQ(messages.last().icon, MsgIcon::Question);
    }
}

TEST_F(MessageTest, TheRealBoxAnswersWithTheButtonPressed)
{
    // the box the program shows, run modally and answered by pressing one of its buttons
    for (const char* lang : {"PT-BR", "EN-US"}) {
        for (int wanted : {int(mrYes), int(mrNo)}) {
            appState().AppLanguage = QString::fromLatin1(lang);
            QString seenTitle;
            // A zero-delay single shot only fires once an event loop runs, which here is the modal
            // loop ShowMessageBox enters. By then activeModalWidget is the box. If it is not a
            // QMessageBox, the lambda returns without clicking anything.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                seenTitle = box->windowTitle();
                // Buttons are matched by MessageBoxResult rather than by caption, so the same loop
                // works for both languages.
                for (QAbstractButton* b : box->buttons())
                    if (MessageBoxResult(b) == wanted)
                        b->click();
            });
            const int result = ShowMessageBox(BuildMessageRequest(QStringLiteral("Go on?"), mtConfirmation,
                                                                  mbYes | mbNo, 0));
            EXPECT_EQ(result, wanted) << lang;
            EXPECT_EQ(seenTitle, QString::fromUtf8(QByteArray(lang) == "PT-BR" ? "Confirmação" : "Confirm"));
        }
    }
}

TEST_F(MessageTest, TheBoxShowsTheTitleIconAndButtonsOfItsPath)
{
    struct Case
    {
        const char* language;
        int kind;
        MsgDlgButtons buttons;
        const char* title;
        QMessageBox::Icon icon;
        QList<int> results; // in the order the buttons were added
        QStringList toolkitCaptions;
    };
    // The PT-BR error case asks for mbOK | mbYes yet expects only mrOk, so on that path the Yes
    // flag is expected to add no button.
    const Case cases[] = {
        {"PT-BR", mtWarning, mbOK | mbCancel, "Atenção", QMessageBox::Warning, {mrOk, mrCancel}, {}},
        {"PT-BR", mtError, mbOK | mbYes, "Erro", QMessageBox::Critical, {mrOk}, {}},
        {"EN-US",
         mtConfirmation,
         mbYes | mbNo,
         "Confirm",
         QMessageBox::Question,
         {mrYes, mrNo},
         {QStringLiteral("&Yes"), QStringLiteral("&No")}},
        {"EN-US",
         mtInformation,
         mbOK | mbCancel,
         "Information",
         QMessageBox::Information,
         {mrOk, mrCancel},
         {QStringLiteral("OK"), QStringLiteral("Cancel")}},
        {"EN-US", mtWarning, mbOK, "Warning", QMessageBox::Warning, {mrOk}, {QStringLiteral("OK")}},
    };
    for (const Case& c : cases) {
        appState().AppLanguage = QString::fromLatin1(c.language);
        const MessageRequest r = BuildMessageRequest(QStringLiteral("text"), c.kind, c.buttons, 0);
        auto box = CreateMessageBox(r);
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->text(), QStringLiteral("text"));
        const QList<QAbstractButton*> buttons = box->buttons();
        QList<int> results;
        QStringList captions;
        for (QAbstractButton* b : buttons) {
            results << MessageBoxResult(b);
            captions << b->text();
        }
        // Both lists are sorted before comparing, so only the set of results counts, not the order
        // of the buttons.
        std::sort(results.begin(), results.end());
        QList<int> expected = c.results;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(results, expected) << c.title;
        // Captions are listed only for the EN-US cases and are checked by containment, so other
        // buttons present do not fail the check.
        for (const QString& caption : c.toolkitCaptions)
            EXPECT_TRUE(captions.contains(caption)) << qPrintable(caption);
    }
    // A null button maps to mrCancel.
    EXPECT_EQ(MessageBoxResult(nullptr), int(mrCancel));
}

} // namespace quillon::test
