/*
 * Test base that activates the window and then stores rows straight through the data module's
 * connection, so a test can build surveys, questions, choices and conditionals before the window
 * reads them. standOn makes the views read again and stand on given rows. press and click use
 * mouse events and then settle so the window catches up, and retype and choose use key events. By
 * googletest's rules, a failed ASSERT inside these void helpers ends only the helper, not the
 * calling test.
 */
#pragma once

#include "WindowFixture.h"

#include <QTest>

namespace quillon::test {

// The activated window over rows stored directly, driven through its navigators and boxes the way
// a person would: clicks on the buttons, keys into the boxes.
class EditingTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        activate();
    }

    qlonglong insertRow(const QString& sql, const SqlParams& params)
    {
        data->Conn.exec(sql, params);
        // Returns the new row's id, which later store calls take as the parent key, e.g.
        // storeQuestion(storeSurvey("A"), 1, "Q").
        return data->Conn.lastInsertId().toLongLong();
    }
    qlonglong storeSurvey(const QString& name)
    {
        return insertRow(QStringLiteral("INSERT INTO Surveys (Name) VALUES (:n)"), {{QStringLiteral("n"), name}});
    }
    qlonglong storeQuestion(qlonglong survey, int seq, const QString& summary, int formType = 1)
    {
        // The question text is the summary plus "?", e.g. "Drink" gives "Drink?". Complete and
        // Required are always stored as 0.
        return insertRow(QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, Question, FormType, "
                                        "Complete, Required) VALUES (:s, :q, :m, :t, :f, 0, 0)"),
                         {{QStringLiteral("s"), survey},
                          {QStringLiteral("q"), seq},
                          {QStringLiteral("m"), summary},
                          {QStringLiteral("t"), summary + QStringLiteral("?")},
                          {QStringLiteral("f"), formType}});
    }
    qlonglong storeChoice(qlonglong question, int seq, const QString& text)
    {
        return insertRow(QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice) VALUES (:q, :s, :c)"),
                         {{QStringLiteral("q"), question}, {QStringLiteral("s"), seq}, {QStringLiteral("c"), text}});
    }
    qlonglong storeConditional(qlonglong survey, qlonglong question, qlonglong choice, qlonglong jumpTo)
    {
        return insertRow(QStringLiteral("INSERT INTO Conditionals (Survey, Question, Choice, JumpTo) "
                                        "VALUES (:s, :q, :c, :j)"),
                         {{QStringLiteral("s"), survey},
                          {QStringLiteral("q"), question},
                          {QStringLiteral("c"), choice},
                          {QStringLiteral("j"), jumpTo}});
    }
    QVariant scalar(const QString& sql, const SqlParams& params = {}) { return data->Conn.scalar(sql, params); }

    // Reads the views again, stands on the rows named and lets the window catch up.
    void standOn(qlonglong survey, qlonglong question = 0)
    {
        // The survey view is read again and located before the views below are refreshed, so they
        // are read with that survey current.
        data->TSurveys.refresh();
        ASSERT_TRUE(data->TSurveys.locate(QStringLiteral("RecId"), survey));
        for (Dataset* ds : {&data->TQuestions, &data->TChoices, &data->TConditionals, &data->TBase, &data->TJumpTo,
                            &data->TOptions, &data->TOperators})
            ds->refresh();
        // With question 0, the questions view stays on whatever row its refresh left current.
        if (question) {
            ASSERT_TRUE(data->TQuestions.locate(QStringLiteral("RecId"), question));
        }
        window->RefreshEditorState();
        settle();
    }

    void showTab(QWidget* tab)
    {
        // Checking visibility first fails plainly instead of switching to a page the user could
        // not reach.
        ASSERT_TRUE(window->PageControl1->isTabVisible(window->PageControl1->indexOf(tab)));
        window->PageControl1->setCurrentWidget(tab);
        settle();
    }
    void press(DBNavigator* nav, DBNavigator::Button b)
    {
        // A click on a disabled button does nothing, so this names the navigator and button rather
        // than letting a later check fail obscurely.
        ASSERT_TRUE(nav->isButtonEnabled(b)) << qPrintable(nav->objectName()) << " button " << int(b);
        QTest::mouseClick(nav->button(b), Qt::LeftButton);
        settle();
    }
    void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isEnabled()) << qPrintable(button->objectName());
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Replaces what a line box holds by typed text.
    static void retype(QLineEdit* box, const QString& text)
    {
        // selectAll followed by Backspace empties the box through key events, and keyClicks then
        // types one character at a time.
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    // Picks an item of a list box with the arrow keys.
    static void choose(QComboBox* box, const QString& text)
    {
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << qPrintable(text);
        box->setFocus();
        // guard caps the presses at count()+1, so the loop ends even if the index stops moving,
        // and the ASSERT below reports that.
        for (int guard = 0; box->currentIndex() != target && guard <= box->count(); ++guard)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->currentIndex(), target);
    }
    void useLanguage(const char* language)
    {
        // Any name other than "EN-US" picks the Brazilian flag.
        window->FlagClick(QLatin1String(language) == QLatin1String("EN-US") ? window->USAFlag : window->BrazilFlag);
        settle();
    }
    QStringList visibleTabs() const
    {
        QStringList out;
        for (int i = 0; i < window->PageControl1->count(); ++i)
            if (window->PageControl1->isTabVisible(i))
                out << window->PageControl1->widget(i)->objectName();
        return out;
    }
    qlonglong currentId(Dataset& ds) const { return ds.value(QStringLiteral("RecId")).toLongLong(); }
    QStringList messageTexts() const
    {
        // Only the texts are kept, so a failing comparison prints readable strings.
        QStringList out;
        for (const MessageRequest& m : messages)
            out << m.text;
        return out;
    }
};

} // namespace quillon::test
