#include "MySqlDialect.h"

namespace quillon {

QString MySqlDialect::text(Sql id) const
{
    switch (id) {
    case Sql::CreateSurveys:
        return QStringLiteral("CREATE TABLE Surveys ( RecId INT NOT NULL AUTO_INCREMENT, Name VARCHAR(50) NULL, "
                              "Comments VARCHAR(250) NULL, Introduction VARCHAR(250) NULL, Closing VARCHAR(250) NULL, "
                              "CONSTRAINT PK_Surveys PRIMARY KEY ( RecId ) ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateQuestions:
        return QStringLiteral(
            "CREATE TABLE Questions ( RecId INT NOT NULL AUTO_INCREMENT, Survey INT NOT NULL DEFAULT 0, Sequence "
            "TINYINT UNSIGNED NOT NULL DEFAULT 0, Summary VARCHAR(50) NULL, Question VARCHAR(250) NULL, FormType "
            "TINYINT UNSIGNED NOT NULL DEFAULT 0, Complete BIT NULL, Label VARCHAR(50) NULL, Required BIT NULL, "
            "CONSTRAINT PK_Questions PRIMARY KEY ( RecId ), CONSTRAINT FK_Questions_Survey FOREIGN KEY ( Survey ) "
            "REFERENCES Surveys ( RecId ) ON DELETE CASCADE ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateTypes:
        return QStringLiteral("CREATE TABLE Types ( Code TINYINT UNSIGNED NOT NULL DEFAULT 0, FormType VARCHAR(50) "
                              "NULL, CONSTRAINT PK_Types PRIMARY KEY ( Code ) ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateChoices:
        return QStringLiteral(
            "CREATE TABLE Choices ( RecId INT NOT NULL AUTO_INCREMENT, Question INT NOT NULL DEFAULT 0, Sequence "
            "TINYINT UNSIGNED NOT NULL DEFAULT 0, Choice VARCHAR(50) NULL, Description VARCHAR(250) NULL, CONSTRAINT "
            "PK_Choices PRIMARY KEY ( RecId ), CONSTRAINT FK_Choices_Question FOREIGN KEY ( Question ) REFERENCES "
            "Questions ( RecId ) ON DELETE CASCADE ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateConditionals:
        return QStringLiteral(
            "CREATE TABLE Conditionals ( RecId INT NOT NULL AUTO_INCREMENT, Survey INT NOT NULL DEFAULT 0, Question "
            "INT NOT NULL DEFAULT 0, Choice INT NOT NULL DEFAULT 0, JumpTo INT NOT NULL DEFAULT 0, CONSTRAINT "
            "PK_Conditionals PRIMARY KEY ( RecId ), CONSTRAINT FK_Conditionals_Survey FOREIGN KEY ( Survey ) "
            "REFERENCES Surveys ( RecId ) ON DELETE CASCADE, CONSTRAINT FK_Conditionals_Question FOREIGN KEY ( "
            "Question ) REFERENCES Questions ( RecId ) ON DELETE CASCADE ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateOperators:
        return QStringLiteral("CREATE TABLE Operators ( `User` VARCHAR(50) NOT NULL, `Password` VARCHAR(10) NULL, "
                              "`Location` VARCHAR(50) NULL, `Target` INT NOT NULL DEFAULT 0, `Serial` VARCHAR(15) "
                              "NULL, `LastSync` DATETIME(3) NULL, `Log` TEXT NULL, CONSTRAINT PK_Operators PRIMARY "
                              "KEY ( `User` ) ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateResponses:
        return QStringLiteral(
            "CREATE TABLE Responses ( RecId INT NOT NULL AUTO_INCREMENT, Respondent INT NOT NULL DEFAULT 0, Question "
            "INT NOT NULL DEFAULT 0, Choice INT NOT NULL DEFAULT 0, Answer VARCHAR(50) NULL, SyncDate DATETIME(3) "
            "NULL, CONSTRAINT PK_Responses PRIMARY KEY ( RecId ), CONSTRAINT FK_Responses_Question FOREIGN KEY ( "
            "Question ) REFERENCES Questions ( RecId ) ON DELETE CASCADE ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateComplements:
        return QStringLiteral(
            "CREATE TABLE Complements ( RecId INT NOT NULL AUTO_INCREMENT, Respondent INT NOT NULL DEFAULT 0, "
            "Question INT NOT NULL DEFAULT 0, Answer VARCHAR(250) NULL, CONSTRAINT PK_Complements PRIMARY KEY ( RecId "
            "), CONSTRAINT FK_Complements_Question FOREIGN KEY ( Question ) REFERENCES Questions ( RecId ) ON DELETE "
            "CASCADE ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateImportedSessions:
        // Binary strings: the server's usual collations take "ab", "AB" and "ab " for one text, and
        // a session must be recognised by exactly what it is.
        return QStringLiteral(
            "CREATE TABLE ImportedSessions ( RecId INT NOT NULL AUTO_INCREMENT, Endpoint VARBINARY(1000) NOT NULL "
            "DEFAULT '', WebUser VARBINARY(400) NOT NULL DEFAULT '', SessionId VARBINARY(400) NOT NULL, DataKind "
            "VARBINARY(12) NOT NULL, Digest VARBINARY(64) NOT NULL DEFAULT '', Records INT NOT NULL DEFAULT 0, Failed "
            "INT NOT NULL DEFAULT 0, Refused TEXT NULL, ImportDate DATETIME(3) NULL, CONSTRAINT PK_ImportedSessions "
            "PRIMARY KEY ( RecId ), CONSTRAINT UQ_ImportedSessions UNIQUE ( Endpoint, WebUser, SessionId, DataKind, "
            "Digest ) ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::CreateRespondentLinks:
        return QStringLiteral("CREATE TABLE RespondentLinks ( ImportId INT NOT NULL, DeviceRespondent INT NOT NULL, "
                              "Respondent INT NOT NULL, CONSTRAINT PK_RespondentLinks PRIMARY KEY ( ImportId, "
                              "DeviceRespondent ) ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    case Sql::ImportLock:
        // importers of one database queue here; the transaction starts only once the lock is held,
        // so its first read sees every respondent number committed before
        return QStringLiteral("SELECT GET_LOCK(CONCAT('Quillon import ', DATABASE()), 120)");
    case Sql::ImportUnlock:
        return QStringLiteral("SELECT RELEASE_LOCK(CONCAT('Quillon import ', DATABASE()))");
    case Sql::ImportBegin:
        return QStringLiteral("START TRANSACTION");
    case Sql::WidenOperatorsSerial:
        return QStringLiteral("ALTER TABLE Operators MODIFY Serial VARCHAR(15) NULL");
    case Sql::OperatorExists:
        return QStringLiteral("SELECT * FROM Operators WHERE `User` = :User ");
    case Sql::DemoOperatorCount:
        return QStringLiteral("SELECT COUNT(*) FROM Operators WHERE `User` = :u");
    case Sql::DemoInsertOperator:
        return QStringLiteral("INSERT INTO Operators (`User`, `Password`, `Location`, `Target`, `Serial`, `LastSync`) "
                              "VALUES (:u, :p, :l, :t, :s, :d)");
    case Sql::OperatorUsers:
        return QStringLiteral("SELECT `User` FROM Operators");
    case Sql::CollectionsBySurvey:
        return QStringLiteral("SELECT DATE(Responses.SyncDate) AS Collection, \r\n"
                              "COUNT(Responses.RecId) AS Records \r\n"
                              "FROM Responses, Questions, Surveys\r\n"
                              "WHERE Responses.Question = Questions.RecId \r\n"
                              "AND Questions.Survey = Surveys.RecId \r\n"
                              "AND Surveys.RecId = :Survey \r\n"
                              "GROUP BY DATE(Responses.SyncDate)\r\n");
    case Sql::AnswerRowRange:
        return QStringLiteral("SELECT MIN(RecId), MAX(RecId) FROM Responses");
    case Sql::WorksheetAnswersStoredOfRange:
        // Along the primary key, which holds the rows in the order they were stored: no sort and no
        // visit per answer through the respondent index. Kept to that key, or the optimizer may start
        // from the survey's questions and sort what it finds.
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R "
                              "FORCE INDEX (PRIMARY) WHERE R.RecId BETWEEN :Lo AND :Hi AND (R.SyncDate BETWEEN "
                              ":Min_Date AND :Max_Date) AND R.Question IN (SELECT Q.RecId FROM Questions Q WHERE "
                              "Q.Survey = :Survey) ORDER BY R.RecId");
    case Sql::WorksheetAnswersOfRange:
        // Left to itself the optimizer starts from the survey's questions and reads every answer
        // of each through the question key, the whole table for each range of respondents.
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R "
                              "FORCE INDEX (IX_Responses_Respondent) STRAIGHT_JOIN Questions Q ON R.Question = "
                              "Q.RecId WHERE Q.Survey = :Survey AND (R.SyncDate BETWEEN :Min_Date AND :Max_Date) AND "
                              "R.Respondent BETWEEN :Lo AND :Hi ORDER BY R.Respondent, R.RecId");
    // A respondent's lines in the order they were written, which a sort of equal respondents need
    // not keep; the respondent index holds the key beside each entry, so no sort is needed.
    case Sql::WorksheetRows:
        return QStringLiteral("SELECT * FROM Worksheet ORDER BY Respondent, RowNo");
    case Sql::NumberWorksheetLines:
        // the lines of a table built before numbered in the order they were stored
        return QStringLiteral("ALTER TABLE Worksheet ADD RowNo BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY");
    case Sql::WorksheetPage:
        return QStringLiteral("SELECT * FROM Worksheet ORDER BY Respondent, RowNo LIMIT :Limit OFFSET :Offset");
    // The report's answers are counted by the program, by their exact bytes as on every engine (the
    // server's usual collations would take "sim", "Sim" and "sim " for one answer), which costs less
    // than the server's grouping. The reads are kept to fixed plans: the optimizer's own choice for a
    // big survey, a visit through the question key per answer, costs twice a plain pass.
    case Sql::ReportAnswers:
        // a plain pass over the table, the survey's questions looked up per row
        return QStringLiteral("SELECT R.Question, R.Choice, R.Answer, R.Respondent FROM Responses R STRAIGHT_JOIN "
                              "Questions Q ON R.Question = Q.RecId WHERE Q.Survey = :Survey AND R.SyncDate BETWEEN "
                              ":Min_Date AND :Max_Date");
    case Sql::ReportAnswersOfRange:
        // the same along a stretch of the primary key: the program reads the table a stretch at a
        // time, and a small survey whose answers fill a stretch of their own reads only that
        return QStringLiteral("SELECT R.Question, R.Choice, R.Answer, R.Respondent FROM Responses R FORCE INDEX "
                              "(PRIMARY) STRAIGHT_JOIN Questions Q ON R.Question = Q.RecId WHERE R.RecId BETWEEN :Lo "
                              "AND :Hi AND Q.Survey = :Survey AND R.SyncDate BETWEEN :Min_Date AND :Max_Date");
    case Sql::ReportSurveyAnswersUpTo:
        // the question key's entries of the survey, at most :Cap, with the first and last of their rows
        return QStringLiteral("SELECT COUNT(*), MIN(S.RecId), MAX(S.RecId) FROM (SELECT R.RecId FROM Questions Q "
                              "STRAIGHT_JOIN Responses R FORCE INDEX (IX_Responses_Question_SyncDate) ON R.Question = "
                              "Q.RecId WHERE Q.Survey = :Survey LIMIT :Cap) S");
    case Sql::ReportAnswersOfSurvey:
        // a small survey in a big table: its answers of the period through the question key
        return QStringLiteral("SELECT R.Question, R.Choice, R.Answer, R.Respondent FROM Questions Q STRAIGHT_JOIN "
                              "Responses R FORCE INDEX (IX_Responses_Question_SyncDate) ON R.Question = Q.RecId WHERE "
                              "Q.Survey = :Survey AND R.SyncDate BETWEEN :Min_Date AND :Max_Date");
    default:
        break;
    }
    return SqlDialect::text(id);
}

QString MySqlDialect::textForQuestions(Sql id, qsizetype questions) const
{
    // A question looked up per answer (a join, or an IN over a subquery, which the optimizer turns
    // into one) is a visit to the questions' key for every row: about twice the rest of the read. A
    // list of values is searched in memory.
    const QString list = questionList(questions);
    if (list.isEmpty())
        return {};
    switch (id) {
    case Sql::ReportAnswersOfRange:
        return QStringLiteral("SELECT R.Question, R.Choice, R.Answer, R.Respondent FROM Responses R FORCE INDEX "
                              "(PRIMARY) WHERE R.RecId BETWEEN :Lo AND :Hi AND R.Question IN (%1) AND R.SyncDate "
                              "BETWEEN :Min_Date AND :Max_Date")
            .arg(list);
    case Sql::WorksheetAnswersStoredOfRange:
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R "
                              "FORCE INDEX (PRIMARY) WHERE R.RecId BETWEEN :Lo AND :Hi AND (R.SyncDate BETWEEN "
                              ":Min_Date AND :Max_Date) AND R.Question IN (%1) ORDER BY R.RecId")
            .arg(list);
    default:
        return {};
    }
}

QStringList MySqlDialect::indexStatements() const
{
    // Without it every bounded read of the worksheet's answers scans the whole table; InnoDB keeps
    // the key beside each entry, so the index also yields the answers in (Respondent, RecId) order.
    // The collections are counted along (Question, SyncDate), one question at a time, without a sort;
    // the report's complements are found by (Question, Respondent) whatever the table's statistics say.
    return {QStringLiteral("CREATE INDEX IX_Responses_Respondent ON Responses (Respondent)"),
            QStringLiteral("CREATE INDEX IX_Responses_Question_SyncDate ON Responses (Question, SyncDate)"),
            QStringLiteral("CREATE INDEX IX_Complements_Question_Respondent ON Complements (Question, Respondent)")};
}

QString MySqlDialect::indexPresent() const
{
    // MySQL has no CREATE INDEX IF NOT EXISTS
    return QStringLiteral("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                          "table_name = :Table AND index_name = :Index");
}

QString MySqlDialect::createWorksheet(const QList<int>& sequences) const
{
    // InnoDB counts every VARCHAR at its widest (four bytes a character) against a row limit of
    // about 8 kB, which fifty such columns already pass; TEXT columns live outside the row. The
    // worksheet itself keeps each cell to 50 characters.
    QString s = QStringLiteral("CREATE TABLE Worksheet ( Respondent INT NULL, ");
    for (int seq : sequences)
        s += QStringLiteral("Q%1 TEXT NULL, ").arg(seq);
    // milliseconds kept like those of Responses
    // the program's own last column numbers the lines as they were written (see WorksheetRows)
    return s + QStringLiteral("SyncDate DATETIME(3) NULL, RowNo BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY ) "
                              "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
}

} // namespace quillon
