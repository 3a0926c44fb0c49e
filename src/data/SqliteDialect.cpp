#include "SqliteDialect.h"

namespace quillon {

QString SqliteDialect::text(Sql id) const
{
    switch (id) {
    case Sql::CreateSurveys:
        return QStringLiteral("CREATE TABLE Surveys ( RecId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                              "Name VARCHAR(50) NULL COLLATE NOCASE CHECK (length(Name) <= 50), "
                              "Comments VARCHAR(250) NULL CHECK (length(Comments) <= 250), "
                              "Introduction VARCHAR(250) NULL CHECK (length(Introduction) <= 250), "
                              "Closing VARCHAR(250) NULL CHECK (length(Closing) <= 250) )");
    case Sql::CreateQuestions:
        return QStringLiteral(
            "CREATE TABLE Questions ( RecId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
            "Survey INT NOT NULL DEFAULT 0 CHECK (typeof(Survey) = 'integer') "
            "CONSTRAINT FK_Questions_Survey REFERENCES Surveys ( RecId ) ON DELETE CASCADE, "
            "Sequence TINYINT NOT NULL DEFAULT 0 CHECK (typeof(Sequence) = 'integer' AND Sequence BETWEEN 0 AND 255), "
            "Summary VARCHAR(50) NULL CHECK (length(Summary) <= 50), "
            "Question VARCHAR(250) NULL CHECK (length(Question) <= 250), "
            "FormType TINYINT NOT NULL DEFAULT 0 CHECK (typeof(FormType) = 'integer' AND FormType BETWEEN 0 AND 255), "
            "Complete BIT NULL CHECK (Complete IN (0, 1)), "
            "Label VARCHAR(50) NULL CHECK (length(Label) <= 50), "
            "Required BIT NULL CHECK (Required IN (0, 1)) )");
    case Sql::CreateTypes:
        return QStringLiteral(
            "CREATE TABLE Types ( Code TINYINT NOT NULL DEFAULT 0 "
            "CHECK (typeof(Code) = 'integer' AND Code BETWEEN 0 AND 255), "
            "FormType VARCHAR(50) NULL CHECK (length(FormType) <= 50), CONSTRAINT PK_Types PRIMARY KEY ( Code ) )");
    case Sql::CreateChoices:
        return QStringLiteral(
            "CREATE TABLE Choices ( RecId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
            "Question INT NOT NULL DEFAULT 0 CHECK (typeof(Question) = 'integer') "
            "CONSTRAINT FK_Choices_Question REFERENCES Questions ( RecId ) ON DELETE CASCADE, "
            "Sequence TINYINT NOT NULL DEFAULT 0 CHECK (typeof(Sequence) = 'integer' AND Sequence BETWEEN 0 AND 255), "
            "Choice VARCHAR(50) NULL CHECK (length(Choice) <= 50), "
            "Description VARCHAR(250) NULL CHECK (length(Description) <= 250) )");
    case Sql::CreateConditionals:
        return QStringLiteral("CREATE TABLE Conditionals ( RecId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                              "Survey INT NOT NULL DEFAULT 0 CHECK (typeof(Survey) = 'integer') "
                              "CONSTRAINT FK_Conditionals_Survey REFERENCES Surveys ( RecId ) ON DELETE CASCADE, "
                              "Question INT NOT NULL DEFAULT 0 CHECK (typeof(Question) = 'integer') "
                              "CONSTRAINT FK_Conditionals_Question REFERENCES Questions ( RecId ) ON DELETE CASCADE, "
                              "Choice INT NOT NULL DEFAULT 0 CHECK (typeof(Choice) = 'integer'), "
                              "JumpTo INT NOT NULL DEFAULT 0 CHECK (typeof(JumpTo) = 'integer') )");
    case Sql::CreateOperators:
        return QStringLiteral(
            "CREATE TABLE Operators ( [User] VARCHAR(50) NOT NULL COLLATE NOCASE CHECK (length([User]) <= 50), "
            "[Password] VARCHAR(10) NULL CHECK (length([Password]) <= 10), "
            "[Location] VARCHAR(50) NULL CHECK (length([Location]) <= 50), "
            "[Target] INT NOT NULL DEFAULT 0 CHECK (typeof([Target]) = 'integer'), "
            "[Serial] VARCHAR(15) NULL CHECK (length([Serial]) <= 15), "
            "[LastSync] DATETIME NULL, [Log] TEXT NULL, CONSTRAINT PK_Operators PRIMARY KEY ( [User] ) )");
    case Sql::CreateResponses:
        return QStringLiteral("CREATE TABLE Responses ( RecId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                              "Respondent INT NOT NULL DEFAULT 0 CHECK (typeof(Respondent) = 'integer'), "
                              "Question INT NOT NULL DEFAULT 0 CHECK (typeof(Question) = 'integer') "
                              "CONSTRAINT FK_Responses_Question REFERENCES Questions ( RecId ) ON DELETE CASCADE, "
                              "Choice INT NOT NULL DEFAULT 0 CHECK (typeof(Choice) = 'integer'), "
                              "Answer VARCHAR(50) NULL CHECK (length(Answer) <= 50), SyncDate DATETIME NULL )");
    case Sql::CreateComplements:
        return QStringLiteral("CREATE TABLE Complements ( RecId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                              "Respondent INT NOT NULL DEFAULT 0 CHECK (typeof(Respondent) = 'integer'), "
                              "Question INT NOT NULL DEFAULT 0 CHECK (typeof(Question) = 'integer') "
                              "CONSTRAINT FK_Complements_Question REFERENCES Questions ( RecId ) ON DELETE CASCADE, "
                              "Answer VARCHAR(250) NULL CHECK (length(Answer) <= 250) )");
    case Sql::CreateImportedSessions:
        // text compares byte for byte here, so session Ids that differ in case or blanks stay apart
        return QStringLiteral("CREATE TABLE ImportedSessions ( RecId INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                              "Endpoint VARCHAR(250) NOT NULL DEFAULT '' CHECK (length(Endpoint) <= 250), "
                              "WebUser VARCHAR(100) NOT NULL DEFAULT '' CHECK (length(WebUser) <= 100), "
                              "SessionId VARCHAR(100) NOT NULL CHECK (length(SessionId) <= 100), "
                              "DataKind VARCHAR(12) NOT NULL CHECK (length(DataKind) <= 12), "
                              "Digest VARCHAR(64) NOT NULL DEFAULT '' CHECK (length(Digest) <= 64), "
                              "Records INT NOT NULL DEFAULT 0, Failed INT NOT NULL DEFAULT 0, Refused TEXT NULL, "
                              "ImportDate DATETIME NULL, CONSTRAINT UQ_ImportedSessions UNIQUE ( Endpoint, WebUser, "
                              "SessionId, DataKind, Digest ) )");
    case Sql::CreateRespondentLinks:
        return QStringLiteral("CREATE TABLE RespondentLinks ( ImportId INT NOT NULL, DeviceRespondent INT NOT NULL, "
                              "Respondent INT NOT NULL, CONSTRAINT PK_RespondentLinks PRIMARY KEY ( ImportId, "
                              "DeviceRespondent ) ) WITHOUT ROWID");
    case Sql::ImportBegin:
        // takes the write lock at once, so the largest respondent number read next stays the largest
        return QStringLiteral("BEGIN IMMEDIATE");
    case Sql::CollectionsBySurvey:
        return QStringLiteral("SELECT date(Responses.SyncDate) AS Collection, \r\n"
                              "COUNT(Responses.RecId) AS Records \r\n"
                              "FROM Responses, Questions, Surveys\r\n"
                              "WHERE Responses.Question = Questions.RecId \r\n"
                              "AND Questions.Survey = Surveys.RecId \r\n"
                              "AND Surveys.RecId = :Survey \r\n"
                              "GROUP BY date(Responses.SyncDate)\r\n");
    case Sql::WorksheetAnswers:
        // Walking the answers by the respondent index gives them in respondent order without
        // sorting millions of rows; the join only keeps those of the survey. "+" compares the
        // stored time as the text it is, as the stored-order pass below does.
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R "
                              "INDEXED BY IX_Responses_Respondent CROSS JOIN Questions Q WHERE R.Question = Q.RecId "
                              "AND Q.Survey = :Survey AND (+R.SyncDate BETWEEN :Min_Date AND :Max_Date) ORDER BY "
                              "R.Respondent, R.RecId");
    case Sql::WorksheetAnswersStored:
        // A plain pass in storage order; "+" keeps the question index out of it, and spares each
        // stored time (text) a numeric conversion before it is compared with the period's text.
        // The reader keeps the answers of the survey's questions itself: it looks each question up
        // anyway, which costs less than the engine's probe of the survey's questions per answer.
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R WHERE "
                              "(+R.SyncDate BETWEEN :Min_Date AND :Max_Date) ORDER BY R.RecId");
    case Sql::WorksheetDatedAnswersStored:
        // only the missing date keeps an answer out: a look at the column's type per answer
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R WHERE "
                              "R.SyncDate IS NOT NULL ORDER BY R.RecId");
    case Sql::WorksheetAnswersStoredOfRange:
        // the two above for one stretch of the table, one step down its tree to the stretch's start
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R WHERE "
                              "R.RecId BETWEEN :Lo AND :Hi AND (+R.SyncDate BETWEEN :Min_Date AND :Max_Date) ORDER "
                              "BY R.RecId");
    case Sql::WorksheetDatedAnswersStoredOfRange:
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R WHERE "
                              "R.RecId BETWEEN :Lo AND :Hi AND R.SyncDate IS NOT NULL ORDER BY R.RecId");
    case Sql::WorksheetRows:
        return QStringLiteral("SELECT * FROM Worksheet ORDER BY Respondent, rowid");
    case Sql::WorksheetPage:
        return QStringLiteral("SELECT * FROM Worksheet ORDER BY Respondent, rowid LIMIT :Limit OFFSET :Offset");
    case Sql::ReportAnswers:
        // A plain pass in table order over the period, every survey's answers included: the program
        // drops the other surveys' rows itself, which costs less than SQLite's probe of the survey's
        // question list per row, and reading through the (Question, SyncDate) index costs a row lookup
        // per answer, several times a scan of the table.
        return QStringLiteral("SELECT Question, Choice, Answer, Respondent FROM Responses WHERE +SyncDate BETWEEN "
                              ":Min_Date AND :Max_Date");
    case Sql::ReportAnswersOfRange:
        // one part of that pass, so that two connections read its halves at once
        return QStringLiteral("SELECT Question, Choice, Answer, Respondent FROM Responses WHERE RecId BETWEEN :Lo AND "
                              ":Hi AND +SyncDate BETWEEN :Min_Date AND :Max_Date");
    case Sql::ReportDatedAnswersOfRange:
        // the period holds every dated answer of the survey: only the missing date keeps one out, a
        // look at the column's type instead of a comparison of its text per answer
        return QStringLiteral("SELECT Question, Choice, Answer, Respondent FROM Responses WHERE RecId BETWEEN :Lo AND "
                              ":Hi AND SyncDate IS NOT NULL");
    case Sql::ReportEveryAnswerOfRange:
        return QStringLiteral("SELECT Question, Choice, Answer, Respondent FROM Responses WHERE RecId BETWEEN :Lo AND "
                              ":Hi");
    case Sql::ReportTallyOf:
        // the engine folds the inner statement into this one: one loop over its rows
        return QStringLiteral("SELECT quillon_rows(Question, Choice, Answer, Respondent) FROM (%1)");
    case Sql::AnswersOfSurveySampled:
        // a step down the table's tree per sample
        return QStringLiteral(
            "WITH RECURSIVE S(At) AS (SELECT :Lo UNION ALL SELECT At + :Step FROM S WHERE At + :Step <= :Hi) SELECT "
            "COUNT(*), COALESCE(SUM((SELECT Q.Survey FROM Responses R, Questions Q WHERE R.RecId >= S.At AND Q.RecId = "
            "R.Question ORDER BY R.RecId LIMIT 1) = :Survey), 0) FROM S");
    case Sql::ReportSurveyAnswersUpTo:
        // a walk of the index entries of the survey's questions that stops at :Cap
        // (with the first and last of their rows in storage order, which the index holds too)
        return QStringLiteral("SELECT COUNT(*), MIN(S.RecId), MAX(S.RecId) FROM (SELECT R.RecId FROM Questions Q CROSS "
                              "JOIN Responses R INDEXED BY IX_Responses_Question_SyncDate WHERE Q.Survey = :Survey AND "
                              "R.Question = Q.RecId LIMIT :Cap) S");
    case Sql::ReportAnswersOfSurvey:
        // a small survey in a big file: its answers of the period through the index, a row lookup
        // each, instead of a pass over every survey's answers
        return QStringLiteral("SELECT R.Question, R.Choice, R.Answer, R.Respondent FROM Questions Q CROSS JOIN "
                              "Responses R INDEXED BY IX_Responses_Question_SyncDate WHERE Q.Survey = :Survey AND "
                              "R.Question = Q.RecId AND R.SyncDate BETWEEN :Min_Date AND :Max_Date");
    case Sql::AnswerRowRange:
        // apart, each is one step down the table's tree; together they would scan it
        return QStringLiteral("SELECT (SELECT MIN(RecId) FROM Responses), (SELECT MAX(RecId) FROM Responses)");
    default:
        break;
    }
    return SqlDialect::text(id);
}

QStringList SqliteDialect::indexStatements() const
{
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Questions_Survey_Sequence ON Questions (Survey, Sequence)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Choices_Question_Sequence ON Choices (Question, Sequence)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Conditionals_Survey ON Conditionals (Survey, Question, Choice)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Conditionals_Question ON Conditionals (Question)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Conditionals_JumpTo ON Conditionals (JumpTo)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Responses_Question_SyncDate ON Responses (Question, SyncDate)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Responses_Respondent ON Responses (Respondent)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Responses_Choice ON Responses (Choice)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS IX_Complements_Question_Respondent ON Complements (Question, Respondent)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Complements_Respondent ON Complements (Respondent)"),
    };
}

QString SqliteDialect::textForQuestions(Sql id, qsizetype questions) const
{
    // some of the survey's questions: the walk of their index entries split between two cores
    const QString list = questionList(questions);
    if (id != Sql::ReportSurveyAnswersUpTo || list.isEmpty())
        return {};
    return QStringLiteral("SELECT COUNT(*), MIN(S.RecId), MAX(S.RecId) FROM (SELECT R.RecId FROM Questions Q CROSS "
                          "JOIN Responses R INDEXED BY IX_Responses_Question_SyncDate WHERE Q.RecId IN (%1) AND "
                          "Q.Survey = :Survey AND R.Question = Q.RecId LIMIT :Cap) S")
        .arg(list);
}

QStringList SqliteDialect::connectionSetup() const
{
    // the busy wait first: switching a new file to WAL already waits on another program's lock
    return {QStringLiteral("PRAGMA busy_timeout = 5000"), QStringLiteral("PRAGMA foreign_keys = ON"),
            QStringLiteral("PRAGMA journal_mode = WAL")};
}

QString SqliteDialect::alterColumnVarchar(const QString&, const QString&, int) const
{
    // SQLite has no ALTER COLUMN: the database layer rebuilds the table instead.
    return QString();
}

} // namespace quillon
