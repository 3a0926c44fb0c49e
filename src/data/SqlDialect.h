#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace quillon {

enum class Engine
{
    SQLite,
    MySql,
    PostgreSql,
    SqlServer,
    Unknown
};

// Every statement the program sends, by name. The base dialect holds the texts that every engine
// accepts; each engine overrides the ones it needs in its own form. Values are always bound.
enum class Sql
{
    CreateSurveys,
    CreateQuestions,
    CreateTypes,
    CreateChoices,
    CreateConditionals,
    CreateOperators,
    CreateResponses,
    CreateComplements,
    CreateImportedSessions,
    CreateRespondentLinks,
    WidenOperatorsSerial,
    // ImportedSessions of the first layout, keyed by session Id and kind alone, become the first rows
    // of the present one: set aside, then copied once the new table exists
    SetAsideLegacyImportedSessions,
    CopyLegacyImportedSessions,
    DropLegacyImportedSessions,
    CollectionsBySurvey, // QResponses, as first written; its rows are now counted by CountCollections
    SurveyQuestionIds,
    UndatedAnswersOfQuestion, // the collections, counted along the (Question, SyncDate) index
    FirstAnswerTimeOfQuestion,
    AnswersOfQuestionInDay,   // :From inclusive to :To exclusive
    NextAnswerTimeOfQuestion, // the first stored time from :From on
    MaxQuestionSequence,
    MaxChoiceSequence,
    DeleteConditionalsJumpingTo,
    DeleteResponsesOfChoice,
    DeleteChoicesAboveLimit,
    ConditionalExists,
    ConditionalExistsOther,
    OperatorExists,
    OperatorUsers,
    QuestionSequenceStats,
    QuestionsShiftDown, // Sequence + 1 for NEW <= Sequence < CUR
    QuestionsShiftUp,   // Sequence - 1 for CUR < Sequence <= NEW
    ChoiceSequenceStats,
    ChoicesShiftDown,
    ChoicesShiftUp,
    QuestionsOfSurvey,
    ChoicesOfQuestion,
    ConditionalsOfSurvey,
    SurveyById,
    ChoiceTextInSurvey, // a jump rule's choice, whichever question of the survey it belongs to
    InsertQuestionCopy,
    QuestionIdBySequence,
    InsertChoiceCopy,
    QuestionsForPreview,
    ChoicesForPreview,
    QuestionSequenceById,
    ChoiceSequenceById,
    // import of collected answers: one transaction per job, respondent numbers taken inside it
    ImportLock, // waits until no other importer of the database runs; empty where the begin locks
    ImportUnlock,
    ImportBegin,
    ImportCommit,
    ImportRollback,
    // where a failed statement spoils the whole transaction, each record is stored under a
    // savepoint of its own, so that a refused record loses only itself (empty elsewhere)
    ImportRecordSavepoint,
    ImportRecordRelease,
    ImportRecordUndo,
    MaxRespondent,
    InsertResponse,
    InsertComplement,
    ImportedSessionFind, // one session of one service and web user, recognised by its content
    ImportedSessionAdd,
    LatestResponsesImport, // the last responses import of a session: its respondent links
    InsertRespondentLink,
    RespondentLinksOfImport,
    // the sample survey of the demo command
    DemoInsertSurvey,
    DemoInsertQuestion,
    DemoInsertChoice,
    DemoInsertConditional,
    DemoLargestRespondent,
    DemoOperatorCount,
    DemoInsertOperator,
    ChoicesOfSurvey,           // every choice of the survey's questions, as the upload sends them
    SurveyHasResponses,        // 1 when any answer of the survey is stored, by the indexes only
    DeleteCollection,          // one day's answers of one survey
    DeleteOrphanComplements,   // complements whose respondent has no answer left
    WorksheetAnswerCount,      // answers of a survey in a period
    WorksheetPeriodHasAnswers, // 1 when the survey has an answer in the period, found without counting them all
    WorksheetRespondentRange,  // their smallest and largest respondent numbers
    WorksheetAnswers,          // the answers of a period in respondent order
    WorksheetAnswersOfRange,   // the same for the respondent numbers :Lo .. :Hi
    WorksheetRows,             // the built table in respondent order
    WorksheetPage,             // :Limit rows of it from :Offset
    WorksheetRowCount,
    DropWorksheet,
    ClearWorksheet,
    IndexWorksheet,
    NumberWorksheetLines, // gives a table of the earlier layout its numbering of the lines (empty: none needed)
    WorksheetAllDates,           // whether the survey has answers (0/1), its first and last import time
    WorksheetChoices,            // the choices of a survey's questions
    WorksheetChoice,             // one choice by RecId
    WorksheetQuestionKeys,       // RecId, sequence and form type of a survey's questions
    WorksheetAnswersStored,      // the answers of a period in the order they are stored, of any survey (empty: none)
    WorksheetDatedAnswersStored, // the same for a period that holds every dated answer of the survey (empty: none)
    WorksheetAnswersStoredOfRange, // the answers of a period among the rows :Lo .. :Hi in storage order: the survey's
                                   // on a server, any survey's on the local file (empty: none)
    WorksheetDatedAnswersStoredOfRange, // the same for a period that holds every dated answer of the survey (empty: none)
    // frequency report
    ReportDateRange,           // whether the survey has answers (0/1), their first and last SyncDate
    ReportSurvey,              // name and comments
    ReportQuestions,           // the questions in Sequence order with the name of their form type
    ReportChoices,             // every choice of the survey's questions, per question in Sequence order
    ReportRespondents,         // distinct respondents of the survey in the period
    ReportAnswers,             // the period's answers of the survey (see answersCountedInMemory)
    ReportComplements,         // complements of respondents who answered the question in the period, grouped
    ReportComplementRows,      // every complement of the survey (Question, Respondent, Answer), counted in memory
    ReportAnswersOfRange,      // ReportAnswers of the rows :Lo .. :Hi in storage order (empty: none)
    AnswerRowRange,            // the first and last row of Responses in storage order (empty: none)
    ReportSurveyAnswersUpTo,   // the survey's answers counted along its questions' index, at most :Cap, and their
                               // first and last row (empty: none)
    ReportAnswersOfSurvey,     // ReportAnswers of the survey's questions only, along their index (empty: none)
    ReportPeriodHoldsAll,      // 1 when :Min_Date .. :Max_Date holds every dated answer of the survey
    ReportDatedAnswersOfRange, // ReportAnswersOfRange for such a period: every dated answer (empty: none)
    ReportSurveyUndated,       // 1 when the survey has an answer without a time, else 0
    ReportEveryAnswerOfRange,  // ReportDatedAnswersOfRange where no answer of the survey lacks a time (empty: none)
    ReportTallyOf,             // quillon_rows(Question, Choice, Answer, Respondent) over the rows of the statement
                               // put in for %1 (see ForEachRowWithin; empty: none)
    AnswersOfSurveySampled,    // of the rows at :Lo, :Lo + :Step, ... up to :Hi in storage order (the next stored
                               // row where one is missing): how many were looked at, and how many are the
                               // survey's answers (empty: none)
    ReportAnswersAndRespondents, // in one pass: ReportAnswers' grouped rows unordered, with 1 in a fifth column,
                                 // and a row per respondent with 0 there (empty: none)
};

class SqlDialect
{
public:
    virtual ~SqlDialect() = default;
    virtual Engine engine() const = 0;
    virtual QString text(Sql id) const;

    // Creation statement of one of the eight tables, by its name.
    QString createTable(const QString& table) const;
    // Indexes that the query paths need; each statement is harmless when the index exists (see indexPresent).
    virtual QStringList indexStatements() const { return {}; }
    // Where the engine cannot make a creation harmless: a count of the indexes named :Index on
    // :Table, so that "CREATE INDEX name ON table ..." of indexStatements() runs only when missing.
    virtual QString indexPresent() const { return {}; }
    // Statements run once after connecting.
    virtual QStringList connectionSetup() const { return {}; }
    virtual QString selectFirstRow(const QString& table) const;
    virtual QString alterColumnVarchar(const QString& table, const QString& column, int length) const;
    virtual QString quoteIdentifier(const QString& name) const;
    // Held around the creation of missing tables, so that two programs opening a new database at
    // the same moment never both create them. A statement that returns 0 could not take the lock.
    virtual QStringList schemaLockBegin() const { return {}; }
    virtual QStringList schemaLockEnd(bool commit) const
    {
        Q_UNUSED(commit);
        return {};
    }
    // The worksheet table: the respondent, one text column per question sequence, the import time.
    virtual QString createWorksheet(const QList<int>& sequences) const;
    // Whole worksheet rows (`rows` of them in one statement), values bound by position in column
    // order, row after row.
    QString insertWorksheetRow(const QList<int>& sequences, int rows = 1) const;
    // The same rows as a stream in the engine's own bulk form, in the same column order; empty
    // where the engine has none that the program speaks.
    virtual QString copyWorksheetRows(const QList<int>& sequences) const
    {
        Q_UNUSED(sequences);
        return {};
    }
    // True when Sql::ReportAnswers streams one row per answer of the period (Question, Choice,
    // Answer, Respondent), of every survey, for the program to count those of its survey; false when
    // the engine groups the survey's answers itself into (Question, Choice, Answer, count) rows in
    // its own GROUP BY order.
    virtual bool answersCountedInMemory() const { return false; }
    // The statement `id` with the survey's questions given by value, as :Q0 .. :Q<questions - 1>,
    // instead of looked up per answer; empty where the engine has no such form of `id` or where
    // its own lookup costs no more.
    virtual QString textForQuestions(Sql id, qsizetype questions) const
    {
        Q_UNUSED(id);
        Q_UNUSED(questions);
        return {};
    }
    // The name the value of the survey's question `index` is bound under in those statements.
    static QString questionParameter(qsizetype index) { return QStringLiteral("Q%1").arg(index); }

protected:
    // ":Q0, :Q1, ..." for `questions` of them; empty past a thousand, where a statement keeps its
    // lookup (a survey has at most 255 in practice: their Sequence is a TINYINT).
    static QString questionList(qsizetype questions);

public:

    static std::unique_ptr<SqlDialect> forEngine(Engine engine);
};

// The tables the program creates, in creation order.
QStringList schemaTables();

} // namespace quillon
