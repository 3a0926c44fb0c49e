#pragma once

#include "UDataModule.h"

#include <gtest/gtest.h>

// Checks that hold on every engine; the SQLite file and the MariaDB server tests both run them.
namespace quillon::test {

inline QVariant storeRow(TData& d, const QString& sql, const SqlParams& params)
{
    d.Conn.exec(sql, params);
    return d.Conn.lastInsertId();
}

// A jump rule shows its choice whichever question is current, and a renamed choice shows its new text.
inline void CheckJumpRuleChoiceShownForEveryQuestion(TData& d)
{
    const QVariant s = storeRow(d, QStringLiteral("INSERT INTO Surveys (Name) VALUES ('S')"), {});
    QList<QVariant> questions, choices;
    for (int q = 1; q <= 3; ++q) {
        questions << storeRow(
            d,
            QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, FormType, Complete, "
                           "Required) VALUES (:s, :q, :m, 1, 0, 0)"),
            {{QStringLiteral("s"), s}, {QStringLiteral("q"), q}, {QStringLiteral("m"), QStringLiteral("Q%1").arg(q)}});
        for (int c = 1; c <= 2 && q < 3; ++c)
            choices << storeRow(d,
                                QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice) VALUES (:q, :c, :t)"),
                                {{QStringLiteral("q"), questions.last()},
                                 {QStringLiteral("c"), c},
                                 {QStringLiteral("t"), QStringLiteral("Q%1 choice %2").arg(q).arg(c)}});
    }
    // rule 1 on the first question's second choice, rule 2 on the second question's first choice
    const QString rule =
        QStringLiteral("INSERT INTO Conditionals (Survey, Question, Choice, JumpTo) VALUES (:s, :q, :c, :j)");
    storeRow(d, rule,
             {{QStringLiteral("s"), s},
              {QStringLiteral("q"), questions[0]},
              {QStringLiteral("c"), choices[1]},
              {QStringLiteral("j"), questions[2]}});
    storeRow(d, rule,
             {{QStringLiteral("s"), s},
              {QStringLiteral("q"), questions[1]},
              {QStringLiteral("c"), choices[2]},
              {QStringLiteral("j"), questions[2]}});
    d.TSurveys.refresh();
    ASSERT_TRUE(d.TSurveys.locate(QStringLiteral("RecId"), s));
    for (Dataset* ds : {&d.TQuestions, &d.TChoices, &d.TConditionals})
        ds->refresh();
    ASSERT_EQ(d.TConditionals.recordCount(), 2);

    auto shown = [&d] {
        QStringList texts;
        for (int r = 0; r < d.TConditionals.recordCount(); ++r)
            texts << d.TConditionals.displayText(r, d.TConditionals.fieldIndex(QStringLiteral("WhenChoices")));
        return texts;
    };
    const QStringList expected = {QStringLiteral("Q1 choice 2"), QStringLiteral("Q2 choice 1")};
    for (int q = 0; q < 3; ++q) {
        ASSERT_TRUE(d.TQuestions.locate(QStringLiteral("RecId"), questions[q]));
        EXPECT_EQ(shown(), expected) << "current question " << q + 1;
    }

    // the choice is renamed through its own view; the rule follows from any question
    ASSERT_TRUE(d.TQuestions.locate(QStringLiteral("RecId"), questions[1]));
    ASSERT_TRUE(d.TChoices.locate(QStringLiteral("RecId"), choices[2]));
    d.TChoices.edit();
    d.TChoices.setValue(QStringLiteral("Choice"), QStringLiteral("renamed"));
    d.TChoices.post();
    ASSERT_TRUE(d.TQuestions.locate(QStringLiteral("RecId"), questions[0]));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Q1 choice 2"), QStringLiteral("renamed")}));

    // a rule naming a choice that belongs to no question of its survey stays blank
    d.Conn.exec(QStringLiteral("UPDATE Conditionals SET Choice = 999999 WHERE Question = :q"),
                {{QStringLiteral("q"), questions[1]}});
    d.TConditionals.refresh();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Q1 choice 2"), QString()}));
}

// Cleared long texts are stored as NULL, as the short ones are.
inline void CheckEmptyTextsAreStoredAsNull(TData& d)
{
    d.TOperators.insert();
    d.TOperators.setValue(QStringLiteral("User"), QStringLiteral("ana"));
    d.TOperators.setValue(QStringLiteral("Log"), QString(QLatin1String("")));
    d.TOperators.setValue(QStringLiteral("Location"), QString(QLatin1String("")));
    d.TOperators.post();
    d.TSurveys.insert();
    d.TSurveys.setValue(QStringLiteral("Name"), QStringLiteral("S"));
    d.TSurveys.setValue(QStringLiteral("Comments"), QString(QLatin1String("")));
    d.TSurveys.post();
    for (const char* sql : {"SELECT COUNT(*) FROM Operators WHERE Log IS NULL AND Location IS NULL",
                            "SELECT COUNT(*) FROM Surveys WHERE Comments IS NULL"})
        EXPECT_EQ(d.Conn.scalar(QString::fromLatin1(sql)).toInt(), 1) << sql;
    // a log that is cleared again later
    d.Conn.exec(QStringLiteral("UPDATE Operators SET Log = 'synced'"));
    d.TOperators.refresh();
    d.TOperators.edit();
    d.TOperators.setValue(QStringLiteral("Log"), QString(QLatin1String("")));
    d.TOperators.post();
    EXPECT_EQ(d.Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM Operators WHERE Log IS NULL")).toInt(), 1);
}

} // namespace quillon::test
