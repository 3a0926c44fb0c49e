/*
 * Fixture for the authoring tests. SetUp prepares folders, builds the data module, reads its ini
 * file, sets English and opens the database, in that order, so each test starts with an open
 * connection and English message texts. The add helpers insert rows straight through the
 * connection and return each new RecId, so a test can link questions, choices, rules and responses
 * by id. After storing rows, a test calls standOn to reread every view and place it on the rows it
 * means to act on.
 */
#pragma once

#include "AppState.h"
#include "Folders.h"
#include "TestHome.h"
#include "UDataModule.h"

#include <QSqlQuery>
#include <memory>

namespace quillon::test {

// A temporary HOME with the database opened the way the program opens it, and helpers that store
// rows directly, so each case starts from exactly the rows it names.
class AuthoringTest : public TestHome
{
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        SetUpFolders();
        data = std::make_unique<TData>();
        data->DataModuleCreate();
        data->ReadIniFile();
        // Set after ReadIniFile, so the tests run in English whatever that read.
        appState().AppLanguage = QStringLiteral("EN-US");
        data->OpenDatabase();
    }
    void TearDown() override
    {
        data.reset();
        TestHome::TearDown();
    }

    qlonglong insertRow(const QString& sql, const SqlParams& params)
    {
        data->Conn.exec(sql, params);
        // The RecId the database gave the row just inserted, which callers use to link further
        // rows.
        return data->Conn.lastInsertId().toLongLong();
    }
    qlonglong addSurvey(const QString& name, const QVariant& intro = {}, const QVariant& closing = {})
    {
        return insertRow(QStringLiteral("INSERT INTO Surveys (Name, Introduction, Closing) VALUES (:n, :i, :c)"),
                         {{QStringLiteral("n"), name}, {QStringLiteral("i"), intro}, {QStringLiteral("c"), closing}});
    }
    // The defaults give a form type 1 question with stock text, not complete and with no label;
    // Required is stored as 1 in every case.
    qlonglong addQuestion(qlonglong survey, int seq, const QString& summary, int formType = 1,
                          const QString& question = QStringLiteral("Question text"), bool complete = false,
                          const QVariant& label = {})
    {
        return insertRow(QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, Question, FormType, "
                                        "Complete, Label, Required) VALUES (:s, :q, :m, :t, :f, :c, :l, 1)"),
                         {{QStringLiteral("s"), survey},
                          {QStringLiteral("q"), seq},
                          {QStringLiteral("m"), summary},
                          {QStringLiteral("t"), question},
                          {QStringLiteral("f"), formType},
                          {QStringLiteral("c"), complete ? 1 : 0},
                          {QStringLiteral("l"), label}});
    }
    qlonglong addChoice(qlonglong question, int seq, const QString& text)
    {
        return insertRow(QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice) VALUES (:q, :s, :c)"),
                         {{QStringLiteral("q"), question}, {QStringLiteral("s"), seq}, {QStringLiteral("c"), text}});
    }
    qlonglong addConditional(qlonglong survey, qlonglong question, qlonglong choice, qlonglong jumpTo)
    {
        return insertRow(QStringLiteral("INSERT INTO Conditionals (Survey, Question, Choice, JumpTo) "
                                        "VALUES (:s, :q, :c, :j)"),
                         {{QStringLiteral("s"), survey},
                          {QStringLiteral("q"), question},
                          {QStringLiteral("c"), choice},
                          {QStringLiteral("j"), jumpTo}});
    }
    qlonglong addResponse(qlonglong question, qlonglong choice)
    {
        // Every response belongs to respondent 1.
        return insertRow(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice) VALUES (1, :q, :c)"),
                         {{QStringLiteral("q"), question}, {QStringLiteral("c"), choice}});
    }
    qlonglong count(const QString& sqlCount, const SqlParams& params = {})
    {
        return data->Conn.scalar(sqlCount, params).toLongLong();
    }
    // Sequence stored for each RecId given, in the order given.
    QList<int> sequencesOf(const QString& table, const QList<qlonglong>& ids)
    {
        QList<int> out;
        for (qlonglong id : ids)
            out << data->Conn
                       .scalar(QStringLiteral("SELECT Sequence FROM %1 WHERE RecId = :r").arg(table),
                               {{QStringLiteral("r"), id}})
                       .toInt();
        return out;
    }
    // Reads every view again and stands on the survey (and question) given.
    void standOn(qlonglong survey, qlonglong question = 0)
    {
        // The survey is located before Questions is reread, and the question only after that; a
        // failed locate ends the test there.
        data->TSurveys.refresh();
        ASSERT_TRUE(data->TSurveys.locate(QStringLiteral("RecId"), survey));
        data->TQuestions.refresh();
        // A question id of 0 leaves Questions on whatever row the refresh lands on.
        if (question) {
            ASSERT_TRUE(data->TQuestions.locate(QStringLiteral("RecId"), question));
        }
        data->TChoices.refresh();
        data->TConditionals.refresh();
        data->TBase.refresh();
        data->TJumpTo.refresh();
        data->TOperators.refresh();
        data->QResponses.close();
        data->QResponses.open();
    }
    // Empty when no message has been recorded.
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last().text; }

    std::unique_ptr<TData> data;
};

} // namespace quillon::test
