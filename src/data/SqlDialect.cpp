/*
 * Base dialect that supplies the statement texts shared by the engines. It covers the per-id
 * switch in text(), table creation by name through a list of ids kept parallel to the table names,
 * and builders for the worksheet table and its multi-row insert. The texts here use SQL Server
 * forms such as bracketed identifiers, IDENTITY and OFFSET…FETCH, with named parameters written as
 * :Name and bound later by name. forEngine returns the dialect for SQLite, MySQL or PostgreSQL,
 * and a SqlServerDialect for SQL Server, for Unknown and for any other value.
 */
#include "SqlDialect.h"

#include "MySqlDialect.h"
#include "PostgreSqlDialect.h"
#include "SqlServerDialect.h"
#include "SqliteDialect.h"

namespace quillon {

// Joins one colon-prefixed name per index, taken from questionParameter, separated by ", ": a
// count of 3 gives three entries, the first with no leading comma. Counts below 1 or above 1000
// give an empty string. Reserving six characters per entry is only a size estimate.
QString SqlDialect::questionList(qsizetype questions)
{
    if (questions < 1 || questions > 1000)
        return {};
    QString list;
    list.reserve(questions * 6);
    for (qsizetype i = 0; i < questions; ++i)
        list += (i ? QStringLiteral(", :") : QStringLiteral(":")) + questionParameter(i);
    return list;
}

// The order of these names must match the ids array in createTable entry for entry, since
// createTable uses the index found in this list.
QStringList schemaTables()
{
    return {QStringLiteral("Surveys"),        QStringLiteral("Questions"),    QStringLiteral("Types"),
            QStringLiteral("Choices"),        QStringLiteral("Conditionals"), QStringLiteral("Operators"),
            QStringLiteral("Responses"),      QStringLiteral("Complements"),  QStringLiteral("ImportedSessions"),
            QStringLiteral("RespondentLinks")};
}

QString SqlDialect::createTable(const QString& table) const
{
    static const Sql ids[] = {Sql::CreateSurveys,        Sql::CreateQuestions,    Sql::CreateTypes,
                              Sql::CreateChoices,        Sql::CreateConditionals, Sql::CreateOperators,
                              Sql::CreateResponses,      Sql::CreateComplements,  Sql::CreateImportedSessions,
                              Sql::CreateRespondentLinks};
    // indexOf matches case-sensitively, so a name not spelled as in schemaTables gives -1 and an
    // empty string.
    const int i = int(schemaTables().indexOf(table));
    return i < 0 ? QString() : text(ids[i]);
}

QString SqlDialect::selectFirstRow(const QString& table) const
{
    // The table name is inserted as given, without quoting.
    return QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table);
}

QString SqlDialect::alterColumnVarchar(const QString& table, const QString& column, int length) const
{
    // For example ("Worksheet", "Q3", 50) gives ALTER TABLE Worksheet ALTER COLUMN Q3 VARCHAR(50).
    return QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 VARCHAR(%3)").arg(table, column).arg(length);
}

QString SqlDialect::quoteIdentifier(const QString& name) const
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Puts one VARCHAR(50) column per question sequence, named Q plus the sequence, between Respondent
// and SyncDate. Sequences {1, 2} give CREATE TABLE Worksheet ( Respondent INT NULL, Q1 VARCHAR
// (50) NULL, Q2 VARCHAR (50) NULL, SyncDate DATETIME NULL ).
QString SqlDialect::createWorksheet(const QList<int>& sequences) const
{
    QString s = QStringLiteral("CREATE TABLE Worksheet ( Respondent INT NULL, ");
    for (int seq : sequences)
        s += QStringLiteral("Q%1 VARCHAR (50) NULL, ").arg(seq);
    return s + QStringLiteral("SyncDate DATETIME NULL )");
}

// Builds a multi-row insert with positional ? markers: each tuple has one for Respondent, one per
// sequence and one for SyncDate. Sequences {1, 2} with rows 2 give INSERT INTO Worksheet
// (Respondent, Q1, Q2, SyncDate) VALUES (?, ?, ?, ?), (?, ?, ?, ?). Row r's values therefore start
// at position r × (sequences + 2). A rows value below 1 still gives one tuple.
QString SqlDialect::insertWorksheetRow(const QList<int>& sequences, int rows) const
{
    QString columns = QStringLiteral("Respondent");
    QString values = QStringLiteral("(?");
    for (int seq : sequences) {
        columns += QStringLiteral(", Q%1").arg(seq);
        values += QStringLiteral(", ?");
    }
    values += QStringLiteral(", ?)");
    QStringList tuples;
    for (int i = 0; i < std::max(1, rows); ++i)
        tuples << values;
    return QStringLiteral("INSERT INTO Worksheet (%1, SyncDate) VALUES %2")
        .arg(columns, tuples.join(QStringLiteral(", ")));
}

// Maps a statement id to its text; an id with no case here returns an empty QString.
QString SqlDialect::text(Sql id) const
{
    switch (id) {
    case Sql::MaxQuestionSequence:
        // MAX over no rows is NULL, so a survey without questions reads as NULL, not 0.
        return QStringLiteral("SELECT MAX(Sequence) AS MaxSequence FROM Questions WHERE Survey = :Survey");
    case Sql::MaxChoiceSequence:
        return QStringLiteral("SELECT MAX(Sequence) AS MaxSequence FROM Choices WHERE Question = :Question");
    case Sql::DeleteConditionalsJumpingTo:
        return QStringLiteral("DELETE FROM Conditionals WHERE JumpTo = :RecId");
    case Sql::DeleteResponsesOfChoice:
        return QStringLiteral("DELETE FROM Responses WHERE Choice = :RecId");
    case Sql::DeleteChoicesAboveLimit:
        return QStringLiteral("DELETE FROM Choices WHERE Question = :Question AND Sequence > :Sequence");
    case Sql::ConditionalExists:
        return QStringLiteral(
            "SELECT * FROM Conditionals WHERE Question = :Question AND Choice = :Choice AND JumpTo = :JumpTo");
    case Sql::ConditionalExistsOther:
        // Same test as ConditionalExists, but excluding the row being edited by its RecId, so an
        // edit does not find itself as a duplicate. The CR LF inside the text is whitespace to the
        // engine.
        return QStringLiteral("SELECT * FROM Conditionals WHERE Question = :Question AND Choice = :Choice AND "
                              "JumpTo = :JumpTo\r\nAND RecId <> :RecId ");
    case Sql::OperatorExists:
        // The brackets make User a plain column name rather than the keyword USER.
        return QStringLiteral("SELECT * FROM Operators WHERE [User] = :User ");
    case Sql::OperatorUsers:
        return QStringLiteral("SELECT [User] FROM Operators");
    case Sql::QuestionSequenceStats:
        return QStringLiteral(
            "SELECT MAX(Sequence) AS MAX_Sequence, COUNT(*) AS NumRecs FROM Questions WHERE Survey = :Survey");
    case Sql::QuestionsShiftDown:
        // Makes room when a question moves from sequence :CUR to a smaller :NEW: the questions in
        // [NEW, CUR) shift up by one. With CUR 5 and NEW 2, sequences 2, 3 and 4 become 3, 4 and
        // 5, freeing 2 for the moved question.
        return QStringLiteral("UPDATE Questions SET Sequence = Sequence + 1 WHERE Survey = :SRV AND Sequence >= :NEW "
                              "AND Sequence < :CUR");
    case Sql::QuestionsShiftUp:
        // Makes room when a question moves from :CUR to a larger :NEW: the questions in (CUR, NEW]
        // shift down by one. With CUR 2 and NEW 5, sequences 3, 4 and 5 become 2, 3 and 4, freeing
        // 5.
        return QStringLiteral("UPDATE Questions SET Sequence = Sequence - 1 WHERE Survey = :SRV AND Sequence > :CUR "
                              "AND Sequence <= :NEW");
    case Sql::ChoiceSequenceStats:
        return QStringLiteral(
            "SELECT MAX(Sequence) AS MAX_Sequence, COUNT(*) AS NumRecs FROM Choices WHERE Question = :Question");
    case Sql::ChoicesShiftDown:
        // The same shift as QuestionsShiftDown, applied to the choices of one question.
        return QStringLiteral("UPDATE Choices SET Sequence = Sequence + 1 WHERE Question = :QST AND Sequence >= :NEW "
                              "AND Sequence < :CUR");
    case Sql::ChoicesShiftUp:
        // The same shift as QuestionsShiftUp, applied to the choices of one question.
        return QStringLiteral("UPDATE Choices SET Sequence = Sequence - 1 WHERE Question = :QST AND Sequence > :CUR "
                              "AND Sequence <= :NEW");
    case Sql::QuestionsOfSurvey:
        // RecId breaks ties between equal sequences, so the order is the same every time.
        return QStringLiteral("SELECT * FROM Questions WHERE Survey = :Survey ORDER BY Sequence, RecId");
    case Sql::ChoicesOfQuestion:
        return QStringLiteral("SELECT * FROM Choices WHERE Question = :Question ORDER BY Sequence, RecId");
    case Sql::ConditionalsOfSurvey:
        return QStringLiteral("SELECT * FROM Conditionals WHERE Survey = :Survey ORDER BY RecId");
    case Sql::SurveyById:
        return QStringLiteral("SELECT * FROM Surveys WHERE RecId = :RecId");
    case Sql::ChoiceTextInSurvey:
        // The Survey test makes a choice id that belongs to another survey's question return no
        // row.
        return QStringLiteral("SELECT Choices.Choice FROM Choices INNER JOIN Questions ON Choices.Question = "
                              "Questions.RecId WHERE Choices.RecId = :Choice AND Questions.Survey = :Survey");
    case Sql::InsertQuestionCopy:
        return QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, Question, FormType, Complete, Label, "
                              "Required) VALUES (:Survey, :Sequence, :Summary, :Question, :FormType, :Complete, "
                              ":Label, :Required)");
    case Sql::QuestionIdBySequence:
        return QStringLiteral("SELECT RecId FROM Questions WHERE Survey = :Survey AND Sequence = :Sequence");
    case Sql::InsertChoiceCopy:
        return QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice, Description) VALUES (:Question, "
                              ":Sequence, :Choice, :Description)");
    case Sql::QuestionsForPreview:
        return QStringLiteral("SELECT RecId, Sequence, Question, FormType, Complete, Label FROM Questions WHERE "
                              "Survey = :Survey ORDER BY Sequence, RecId");
    case Sql::ChoicesForPreview:
        return QStringLiteral("SELECT RecId, Choice FROM Choices WHERE Question = :Question ORDER BY Sequence, RecId");
    // Two ids share this text. Num_Recs is 1 when any question of the survey has an answer and 0
    // otherwise, not a count. Min_Date and Max_Date span the first and last SyncDate over all its
    // questions and are NULL when no answer is dated; all three are NULL for a survey without
    // questions.
    case Sql::ReportDateRange:
    case Sql::WorksheetAllDates:
        // Three steps down the (Question, SyncDate) index per question: counting and bounding the
        // survey's answers in one pass walked every one of them before a report of "all" began.
        return QStringLiteral(
            "SELECT MAX(S.Answered) AS Num_Recs, MIN(S.First) AS Min_Date, MAX(S.Last) AS Max_Date FROM (SELECT CASE "
            "WHEN EXISTS (SELECT 1 FROM Responses R WHERE R.Question = Q.RecId) THEN 1 ELSE 0 END AS Answered, "
            "(SELECT MIN(R.SyncDate) FROM "
            "Responses R WHERE R.Question = Q.RecId) AS First, (SELECT MAX(R.SyncDate) FROM Responses R WHERE "
            "R.Question = Q.RecId) AS Last FROM Questions Q WHERE Q.Survey = :Survey) S");
    // Gives 1 when the period contains every dated answer of the survey. With no dated answers,
    // MIN and MAX are NULL, the comparison is unknown, and the CASE gives 0.
    case Sql::ReportPeriodHoldsAll:
        return QStringLiteral(
            "SELECT CASE WHEN :Min_Date <= MIN(S.First) AND MAX(S.Last) <= :Max_Date THEN 1 ELSE 0 END FROM (SELECT "
            "(SELECT MIN(R.SyncDate) FROM Responses R WHERE R.Question = Q.RecId) AS First, (SELECT MAX(R.SyncDate) "
            "FROM Responses R WHERE R.Question = Q.RecId) AS Last FROM Questions Q WHERE Q.Survey = :Survey) S");
    // Gives 1 when any answer of the survey has no SyncDate. The period queries below never count
    // such answers, because BETWEEN with a NULL SyncDate is never true.
    case Sql::ReportSurveyUndated:
        // a step down the (Question, SyncDate) index per question
        return QStringLiteral("SELECT CASE WHEN EXISTS (SELECT 1 FROM Questions Q, Responses R WHERE Q.Survey = "
                              ":Survey AND R.Question = Q.RecId AND R.SyncDate IS NULL) THEN 1 ELSE 0 END");
    case Sql::ReportSurvey:
        return QStringLiteral("SELECT Name, Comments FROM Surveys WHERE RecId = :Survey");
    case Sql::ReportQuestions:
        // The LEFT JOIN keeps questions whose FormType has no row in Types, with T.FormType then
        // NULL; the two columns named FormType differ only by position.
        return QStringLiteral("SELECT Q.RecId, Q.Sequence, Q.Summary, Q.FormType, T.FormType FROM Questions Q LEFT "
                              "JOIN Types T ON T.Code = Q.FormType WHERE Q.Survey = :Survey ORDER BY Q.Sequence, "
                              "Q.RecId");
    case Sql::ReportChoices:
        return QStringLiteral("SELECT C.Question, C.RecId, C.Choice FROM Choices C, Questions Q WHERE C.Question = "
                              "Q.RecId AND Q.Survey = :Survey ORDER BY C.Question, C.Sequence, C.RecId");
    // Each respondent counts once over all questions of the survey within the period, and BETWEEN
    // includes both ends.
    case Sql::ReportRespondents:
        return QStringLiteral("SELECT COUNT(DISTINCT R.Respondent) FROM Responses R, Questions Q WHERE R.Question = "
                              "Q.RecId AND Q.Survey = :Survey AND (R.SyncDate BETWEEN :Min_Date AND :Max_Date)");
    // Num_Recs counts the answers per (question, choice, answer) triple within the period.
    case Sql::ReportAnswers:
        // One grouped statement for the whole survey, ordered the way the engine groups one question.
        return QStringLiteral("SELECT R.Question, R.Choice, R.Answer, COUNT(R.RecId) AS Num_Recs FROM Responses R, "
                              "Questions Q WHERE R.Question = Q.RecId AND Q.Survey = :Survey AND (R.SyncDate BETWEEN "
                              ":Min_Date AND :Max_Date) GROUP BY R.Question, R.Choice, R.Answer ORDER BY R.Question, "
                              "R.Choice, R.Answer");
    // Every complement of the survey, with no period filter.
    case Sql::ReportComplementRows:
        return QStringLiteral("SELECT C.Question, C.Respondent, C.Answer FROM Complements C, Questions Q WHERE "
                              "C.Question = Q.RecId AND Q.Survey = :Survey");
    case Sql::ReportComplements:
        // Joined to the distinct (question, respondent) pairs of the period: the same selection as the
        // respondent being among those who answered the question then, found in one pass over the
        // answers instead of a search of them per complement.
        return QStringLiteral(
            "SELECT C.Question, C.Answer, COUNT(C.RecId) AS Num_Recs FROM Complements C, (SELECT DISTINCT "
            "R.Question, R.Respondent FROM Responses R, Questions Q WHERE R.Question = Q.RecId AND Q.Survey = "
            ":Survey AND (R.SyncDate BETWEEN :Min_Date AND :Max_Date)) A WHERE A.Question = C.Question AND "
            "A.Respondent = C.Respondent GROUP BY C.Question, C.Answer ORDER BY C.Question, C.Answer");
    // The demo statements use one- or two-letter parameter names, which follow the order of the
    // columns listed.
    case Sql::DemoInsertSurvey:
        return QStringLiteral("INSERT INTO Surveys (Name, Comments, Introduction, Closing) VALUES (:n, :c, :i, :f)");
    case Sql::DemoInsertQuestion:
        return QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, Question, FormType, Complete, Label, "
                              "Required) VALUES (:s, :q, :m, :t, :f, :c, :l, :r)");
    case Sql::DemoInsertChoice:
        return QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice) VALUES (:q, :s, :c)");
    case Sql::DemoInsertConditional:
        return QStringLiteral("INSERT INTO Conditionals (Survey, Question, Choice, JumpTo) VALUES (:s, :q, :c, :j)");
    case Sql::DemoLargestRespondent:
        // COALESCE makes an empty Responses table read as 0 instead of NULL.
        return QStringLiteral("SELECT COALESCE(MAX(Respondent), 0) FROM Responses");
    case Sql::DemoOperatorCount:
        return QStringLiteral("SELECT COUNT(*) FROM Operators WHERE [User] = :u");
    case Sql::DemoInsertOperator:
        return QStringLiteral("INSERT INTO Operators ([User], [Password], [Location], [Target], [Serial], [LastSync]) "
                              "VALUES (:u, :p, :l, :t, :s, :d)");
    case Sql::SurveyQuestionIds:
        return QStringLiteral("SELECT RecId FROM Questions WHERE Survey = :Survey");
    case Sql::UndatedAnswersOfQuestion:
        // Counts the answers of one question whose SyncDate is NULL.
        return QStringLiteral("SELECT COUNT(*) FROM Responses WHERE Question = :Question AND SyncDate IS NULL");
    case Sql::FirstAnswerTimeOfQuestion:
        // The earliest dated answer of the question, or NULL when it has none.
        return QStringLiteral(
            "SELECT MIN(SyncDate) FROM Responses WHERE Question = :Question AND SyncDate IS NOT NULL");
    case Sql::AnswersOfQuestionInDay:
        // The range is half-open, From included and To excluded, so consecutive ranges never count
        // an answer twice.
        return QStringLiteral("SELECT COUNT(*) FROM Responses WHERE Question = :Question AND SyncDate >= :From AND "
                              "SyncDate < :To");
    case Sql::NextAnswerTimeOfQuestion:
        // The first SyncDate at or after From, or NULL when there is none.
        return QStringLiteral("SELECT MIN(SyncDate) FROM Responses WHERE Question = :Question AND SyncDate >= :From");
    case Sql::QuestionSequenceById:
        return QStringLiteral("SELECT Sequence FROM Questions WHERE RecId = :RecId");
    case Sql::ChoiceSequenceById:
        return QStringLiteral("SELECT Sequence FROM Choices WHERE RecId = :RecId");
    case Sql::CreateImportedSessions:
        // The five columns of UQ_ImportedSessions identify one imported session. Endpoint, WebUser
        // and Digest default to an empty binary value (0x), so a row without them still fits the
        // key.
        return QStringLiteral(
            "CREATE TABLE ImportedSessions ( RecId INT NOT NULL IDENTITY(1,1), Endpoint VARBINARY(1000) NOT NULL "
            "DEFAULT 0x, WebUser VARBINARY(400) NOT NULL DEFAULT 0x, SessionId VARBINARY(400) NOT NULL, DataKind "
            "VARBINARY(12) NOT NULL, Digest VARBINARY(64) NOT NULL DEFAULT 0x, Records INT NOT NULL DEFAULT 0, Failed "
            "INT NOT NULL DEFAULT 0, Refused NVARCHAR(MAX) NULL, ImportDate DATETIME NULL, CONSTRAINT "
            "PK_ImportedSessions PRIMARY KEY ( RecId ), CONSTRAINT UQ_ImportedSessions UNIQUE ( Endpoint, WebUser, "
            "SessionId, DataKind, Digest ) )");
    case Sql::CreateRespondentLinks:
        // The primary key maps each device respondent of an import to a single respondent.
        return QStringLiteral("CREATE TABLE RespondentLinks ( ImportId INT NOT NULL, DeviceRespondent INT NOT NULL, "
                              "Respondent INT NOT NULL, CONSTRAINT PK_RespondentLinks PRIMARY KEY ( ImportId, "
                              "DeviceRespondent ) )");
    case Sql::SetAsideLegacyImportedSessions:
        // Renames the old table out of the way so the new ImportedSessions can be created under
        // its name.
        return QStringLiteral("ALTER TABLE ImportedSessions RENAME TO ImportedSessions_Legacy");
    case Sql::CopyLegacyImportedSessions:
        // an empty digest never equals one of a session's records, so these rows are kept for the
        // record and never taken for a session that arrives later
        return QStringLiteral(
            "INSERT INTO ImportedSessions (Endpoint, WebUser, SessionId, DataKind, Digest, Records, Failed, "
            "ImportDate) SELECT '', '', L.SessionId, L.DataKind, '', L.Records, L.Failed, L.ImportDate FROM "
            "ImportedSessions_Legacy L WHERE NOT EXISTS (SELECT 1 FROM ImportedSessions I WHERE I.Endpoint = '' AND "
            "I.WebUser = '' AND I.SessionId = L.SessionId AND I.DataKind = L.DataKind AND I.Digest = '')");
    case Sql::DropLegacyImportedSessions:
        return QStringLiteral("DROP TABLE ImportedSessions_Legacy");
    case Sql::ChoicesOfSurvey:
        // Orders choices by their question's sequence first, so they follow the survey's question
        // order.
        return QStringLiteral("SELECT C.* FROM Questions Q INNER JOIN Choices C ON C.Question = Q.RecId WHERE "
                              "Q.Survey = :Survey ORDER BY Q.Sequence, C.Sequence");
    case Sql::ImportBegin:
        return QStringLiteral("BEGIN TRANSACTION");
    case Sql::ImportCommit:
        return QStringLiteral("COMMIT");
    case Sql::ImportRollback:
        return QStringLiteral("ROLLBACK");
    case Sql::MaxRespondent:
        // NULL when Responses is empty, unlike DemoLargestRespondent, which gives 0.
        return QStringLiteral("SELECT MAX(Respondent) AS Max_Respondent FROM Responses");
    case Sql::InsertResponse:
        return QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES "
                              "(:Respondent, :Question, :Choice, :Answer, :SyncDate)");
    case Sql::InsertComplement:
        return QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (:Respondent, :Question, "
                              ":Answer)");
    case Sql::ImportedSessionFind:
        return QStringLiteral("SELECT RecId, Records, Failed, Refused FROM ImportedSessions WHERE Endpoint = :Endpoint "
                              "AND WebUser = :WebUser AND SessionId = :SessionId AND DataKind = :DataKind AND Digest = "
                              ":Digest");
    case Sql::ImportedSessionAdd:
        return QStringLiteral("INSERT INTO ImportedSessions (Endpoint, WebUser, SessionId, DataKind, Digest, Records, "
                              "Failed, Refused, ImportDate) VALUES (:Endpoint, :WebUser, :SessionId, :DataKind, "
                              ":Digest, :Records, :Failed, :Refused, :ImportDate)");
    case Sql::LatestResponsesImport:
        // MAX(RecId) picks the latest import of the session whatever its Digest.
        return QStringLiteral("SELECT MAX(RecId) FROM ImportedSessions WHERE Endpoint = :Endpoint AND WebUser = "
                              ":WebUser AND SessionId = :SessionId AND DataKind = :DataKind");
    case Sql::InsertRespondentLink:
        return QStringLiteral("INSERT INTO RespondentLinks (ImportId, DeviceRespondent, Respondent) VALUES (:ImportId, "
                              ":DeviceRespondent, :Respondent)");
    case Sql::RespondentLinksOfImport:
        return QStringLiteral("SELECT DeviceRespondent, Respondent FROM RespondentLinks WHERE ImportId = :ImportId");
    case Sql::SurveyHasResponses:
        return QStringLiteral("SELECT CASE WHEN EXISTS (SELECT 1 FROM Responses R, Questions Q WHERE R.Question = "
                              "Q.RecId AND Q.Survey = :Survey) THEN 1 ELSE 0 END");
    case Sql::DeleteCollection:
        // Only answers dated within the period are deleted; undated answers stay.
        return QStringLiteral("DELETE FROM Responses WHERE Question IN (SELECT RecId FROM Questions WHERE Survey = "
                              ":Survey) AND (SyncDate BETWEEN :Min_Date AND :Max_Date)");
    case Sql::DeleteOrphanComplements:
        // Removes complements whose respondent has no answer left at all, such as those left
        // behind when DeleteCollection removes every answer of a respondent.
        return QStringLiteral("DELETE FROM Complements WHERE NOT (Respondent IN (SELECT Respondent FROM Responses))");
    case Sql::WorksheetAnswerCount:
        return QStringLiteral("SELECT COUNT(*) FROM Responses R, Questions Q WHERE R.Question = Q.RecId AND Q.Survey "
                              "= :Survey AND (R.SyncDate BETWEEN :Min_Date AND :Max_Date)");
    case Sql::WorksheetPeriodHasAnswers:
        return QStringLiteral("SELECT CASE WHEN EXISTS (SELECT 1 FROM Responses R, Questions Q WHERE R.Question = "
                              "Q.RecId AND Q.Survey = :Survey AND (R.SyncDate BETWEEN :Min_Date AND :Max_Date)) THEN 1 "
                              "ELSE 0 END");
    case Sql::WorksheetRespondentRange:
        return QStringLiteral("SELECT MIN(R.Respondent), MAX(R.Respondent) FROM Responses R, Questions Q WHERE "
                              "R.Question = Q.RecId AND Q.Survey = :Survey AND (R.SyncDate BETWEEN :Min_Date AND "
                              ":Max_Date)");
    case Sql::WorksheetAnswers:
        // Ordered by respondent and then RecId, so each respondent's answers arrive together.
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R "
                              "INNER JOIN Questions Q ON R.Question = Q.RecId WHERE Q.Survey = :Survey AND "
                              "(R.SyncDate BETWEEN :Min_Date AND :Max_Date) ORDER BY R.Respondent, R.RecId");
    case Sql::WorksheetAnswersOfRange:
        // Same as WorksheetAnswers, limited to respondents from Lo to Hi inclusive, so the
        // respondents can be read in separate ranges.
        return QStringLiteral("SELECT R.Respondent, R.SyncDate, R.Question, R.Choice, R.Answer FROM Responses R "
                              "INNER JOIN Questions Q ON R.Question = Q.RecId WHERE Q.Survey = :Survey AND "
                              "(R.SyncDate BETWEEN :Min_Date AND :Max_Date) AND R.Respondent BETWEEN :Lo AND :Hi "
                              "ORDER BY R.Respondent, R.RecId");
    case Sql::WorksheetRows:
        return QStringLiteral("SELECT * FROM Worksheet ORDER BY Respondent");
    case Sql::WorksheetPage:
        // OFFSET…FETCH needs the ORDER BY that comes before it.
        return QStringLiteral("SELECT * FROM Worksheet ORDER BY Respondent OFFSET :Offset ROWS FETCH NEXT :Limit "
                              "ROWS ONLY");
    case Sql::WorksheetRowCount:
        return QStringLiteral("SELECT COUNT(*) FROM Worksheet");
    case Sql::DropWorksheet:
        return QStringLiteral("DROP TABLE Worksheet");
    case Sql::ClearWorksheet:
        return QStringLiteral("DELETE FROM Worksheet");
    case Sql::WorksheetChoices:
        return QStringLiteral("SELECT C.RecId, C.Choice, C.Sequence FROM Choices C, Questions Q WHERE C.Question = "
                              "Q.RecId AND Q.Survey = :Survey");
    case Sql::WorksheetChoice:
        return QStringLiteral("SELECT Choice, Sequence FROM Choices WHERE RecId = :RecId");
    case Sql::WorksheetQuestionKeys:
        return QStringLiteral("SELECT RecId, Sequence, FormType FROM Questions WHERE Survey = :Survey");
    case Sql::IndexWorksheet:
        return QStringLiteral("CREATE INDEX IX_Worksheet_Respondent ON Worksheet (Respondent)");
    // Any id without a case falls through to the empty string below.
    default:
        break;
    }
    return QString();
}

// SQL Server and Unknown both fall through to SqlServerDialect, which receives the engine, and so
// does any value the switch does not list.
std::unique_ptr<SqlDialect> SqlDialect::forEngine(Engine engine)
{
    switch (engine) {
    case Engine::SQLite:
        return std::make_unique<SqliteDialect>();
    case Engine::MySql:
        return std::make_unique<MySqlDialect>();
    case Engine::PostgreSql:
        return std::make_unique<PostgreSqlDialect>();
    case Engine::SqlServer:
    case Engine::Unknown:
        break;
    }
    return std::make_unique<SqlServerDialect>(engine);
}

} // namespace quillon
