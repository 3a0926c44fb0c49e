/*
 * Gives the SQL Server forms of the statements that differ on that engine: IDENTITY columns,
 * bracketed reserved names, sp_rename and a date cast. Any other statement falls back to the base
 * dialect's shared text. The engine also gets no extra index statements, and it limits a first-row
 * query with TOP.
 */
#include "SqlServerDialect.h"

namespace quillon {

// Only the listed ids are overridden; each returns its T-SQL text, and every other id breaks out
// of the switch to the base text.
QString SqlServerDialect::text(Sql id) const
{
    switch (id) {
    case Sql::CreateSurveys:
        // IDENTITY(1,1) numbers RecId from 1 in steps of 1, so inserts leave it out and the engine
        // assigns it.
        return QStringLiteral("CREATE TABLE Surveys ( RecId INT NOT NULL IDENTITY(1,1), Name VARCHAR(50) NULL, "
                              "Comments VARCHAR(250) NULL, Introduction VARCHAR(250) NULL, Closing VARCHAR(250) NULL, "
                              "CONSTRAINT PK_Surveys PRIMARY KEY ( RecId ) )");
    case Sql::CreateQuestions:
        // Sequence is a TINYINT, so it holds 0..255. ON DELETE CASCADE removes a survey's
        // questions with it, and NOT FOR REPLICATION keeps replication agents from triggering the
        // constraint.
        return QStringLiteral(
            "CREATE TABLE Questions ( RecId INT NOT NULL IDENTITY(1,1), Survey INT NOT NULL DEFAULT 0, Sequence "
            "TINYINT NOT NULL DEFAULT 0, Summary VARCHAR(50) NULL, Question VARCHAR(250) NULL, FormType TINYINT NOT "
            "NULL DEFAULT 0, Complete BIT NULL, Label VARCHAR(50) NULL, Required BIT NULL, CONSTRAINT PK_Questions "
            "PRIMARY KEY ( RecId ), CONSTRAINT FK_Questions_Survey FOREIGN KEY ( Survey ) REFERENCES Surveys ( RecId "
            ") ON DELETE CASCADE NOT FOR REPLICATION )");
    case Sql::CreateTypes:
        return QStringLiteral("CREATE TABLE Types ( Code TINYINT NOT NULL DEFAULT 0, FormType VARCHAR(50) NULL, "
                              "CONSTRAINT PK_Types PRIMARY KEY ( Code ) )");
    case Sql::CreateChoices:
        return QStringLiteral(
            "CREATE TABLE Choices ( RecId INT NOT NULL IDENTITY(1,1), Question INT NOT NULL DEFAULT 0, Sequence "
            "TINYINT NOT NULL DEFAULT 0, Choice VARCHAR(50) NULL, Description VARCHAR(250) NULL, CONSTRAINT "
            "PK_Choices PRIMARY KEY ( RecId ), CONSTRAINT FK_Choices_Question FOREIGN KEY ( Question ) REFERENCES "
            "Questions ( RecId ) ON DELETE CASCADE NOT FOR REPLICATION )");
    case Sql::CreateConditionals:
        return QStringLiteral(
            "CREATE TABLE Conditionals ( RecId INT NOT NULL IDENTITY(1,1), Survey INT NOT NULL DEFAULT 0, Question "
            "INT NOT NULL DEFAULT 0, Choice INT NOT NULL DEFAULT 0, JumpTo INT NOT NULL DEFAULT 0, CONSTRAINT "
            "PK_Conditionals PRIMARY KEY ( RecId ), CONSTRAINT FK_Conditionals_Survey FOREIGN KEY ( Survey ) "
            "REFERENCES Surveys ( RecId ) ON DELETE CASCADE NOT FOR REPLICATION, CONSTRAINT FK_Conditionals_Question "
            "FOREIGN KEY ( Question ) REFERENCES Questions ( RecId ) ON DELETE CASCADE NOT FOR REPLICATION )");
    case Sql::CreateOperators:
        // Every column name is bracketed, and this is required for User, which is a reserved word
        // in T-SQL.
        return QStringLiteral(
            "CREATE TABLE Operators ( [User] VARCHAR(50) NOT NULL, [Password] VARCHAR(10) NULL, [Location] "
            "VARCHAR(50) NULL, [Target] INT NOT NULL DEFAULT 0, [Serial] VARCHAR(15) NULL, [LastSync] DATETIME NULL, "
            "[Log] TEXT NULL, CONSTRAINT PK_Operators PRIMARY KEY ( [User] ) )");
    case Sql::CreateResponses:
        // SyncDate may be NULL, so answers without an import time can be stored and are counted
        // apart from dated ones.
        return QStringLiteral(
            "CREATE TABLE Responses ( RecId INT NOT NULL IDENTITY(1,1), Respondent INT NOT NULL DEFAULT 0, Question "
            "INT NOT NULL DEFAULT 0, Choice INT NOT NULL DEFAULT 0, Answer VARCHAR(50) NULL, SyncDate DATETIME NULL, "
            "CONSTRAINT PK_Responses PRIMARY KEY ( RecId ), CONSTRAINT FK_Responses_Question FOREIGN KEY ( Question "
            ") REFERENCES Questions ( RecId ) ON DELETE CASCADE NOT FOR REPLICATION )");
    case Sql::CreateComplements:
        return QStringLiteral(
            "CREATE TABLE Complements ( RecId INT NOT NULL IDENTITY(1,1), Respondent INT NOT NULL DEFAULT 0, Question "
            "INT NOT NULL DEFAULT 0, Answer VARCHAR(250) NULL, CONSTRAINT PK_Complements PRIMARY KEY ( RecId ), "
            "CONSTRAINT FK_Complements_Question FOREIGN KEY ( Question ) REFERENCES Questions ( RecId ) ON DELETE "
            "CASCADE NOT FOR REPLICATION )");
    case Sql::WidenOperatorsSerial:
        // ALTER COLUMN restates the whole type and nullability, so an older table ends up with the
        // same Serial column that CreateOperators makes.
        return QStringLiteral("ALTER TABLE Operators ALTER COLUMN Serial VARCHAR(15) NULL");
    case Sql::SetAsideLegacyImportedSessions:
        // sp_rename renames the table in place and keeps its rows. The copy and drop that follow
        // use the base texts.
        return QStringLiteral("EXEC sp_rename 'ImportedSessions', 'ImportedSessions_Legacy'");
    case Sql::CollectionsBySurvey:
        // CAST to DATE drops the time of day, so each calendar day is one collection: answers at
        // 10:00 and 18:30 on one day count together as 2. Answers without a SyncDate form one NULL
        // group.
        return QStringLiteral("SELECT CAST(Responses.SyncDate AS DATE) AS Collection, \r\n"
                              "COUNT(Responses.RecId) AS Records \r\n"
                              "FROM Responses, Questions, Surveys\r\n"
                              "WHERE Responses.Question = Questions.RecId \r\n"
                              "AND Questions.Survey = Surveys.RecId \r\n"
                              "AND Surveys.RecId = :Survey \r\n"
                              "GROUP BY CAST(Responses.SyncDate AS DATE)\r\n");
    default:
        break;
    }
    return SqlDialect::text(id);
}

QStringList SqlServerDialect::indexStatements() const
{
    // No indexes beyond the primary keys in the creation statements are asked for on this engine.
    return {};
}

QString SqlServerDialect::selectFirstRow(const QString& table) const
{
    // TOP 1 is T-SQL's form of a one-row limit. Without ORDER BY, which row comes back is up to
    // the engine, and the table name is inserted as given.
    return QStringLiteral("SELECT TOP 1 * FROM %1").arg(table);
}

} // namespace quillon
