/*
 * Test fixture built on TestHome that prepares the folders in SetUp and creates and opens a TData
 * only when a test calls open. The helpers count rows with a scalar query and insert rows through
 * the module's TSurveys, TQuestions and TChoices datasets, returning each new row's RecId. Tests
 * may instead build the module by hand in data when they need to change the ini file first.
 */
#pragma once

#include "AppState.h"
#include "Folders.h"
#include "TestHome.h"
#include "UDataModule.h"

#include <QSqlQuery>
#include <memory>

namespace quillon::test {

// A temporary HOME with the data module opened on the local database file there.
class DataTest : public TestHome
{
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        SetUpFolders();
    }
    // The module is destroyed before the home is torn down, so its connection is closed while the
    // database file still exists.
    void TearDown() override
    {
        data.reset();
        TestHome::TearDown();
    }
    // Creates the module, reads the ini, then sets the language and opens the database. Because
    // the language is assigned after ReadIniFile, the caller's language is the one in force when
    // the database opens.
    TData& open(const QString& language = QStringLiteral("PT-BR"))
    {
        data = std::make_unique<TData>();
        data->DataModuleCreate();
        data->ReadIniFile();
        appState().AppLanguage = language;
        data->OpenDatabase();
        return *data;
    }
    qlonglong count(const QString& sql) { return data->Conn.scalar(sql).toLongLong(); }
    QVariant newSurvey(const QString& name)
    {
        data->TSurveys.insert();
        data->TSurveys.setValue(QStringLiteral("Name"), name);
        data->TSurveys.post();
        return data->TSurveys.value(QStringLiteral("RecId"));
    }
    QVariant newQuestion(const QString& summary)
    {
        data->TQuestions.insert();
        data->TQuestions.setValue(QStringLiteral("Summary"), summary);
        data->TQuestions.setValue(QStringLiteral("Question"), summary + QStringLiteral("?"));
        data->TQuestions.post();
        return data->TQuestions.value(QStringLiteral("RecId"));
    }
    QVariant newChoice(const QString& text)
    {
        data->TChoices.insert();
        data->TChoices.setValue(QStringLiteral("Choice"), text);
        data->TChoices.post();
        return data->TChoices.value(QStringLiteral("RecId"));
    }

    std::unique_ptr<TData> data;
};

} // namespace quillon::test
