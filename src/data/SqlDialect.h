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
    WidenOperatorsSerial,
    CollectionsBySurvey, // QResponses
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
    InsertQuestionCopy,
    QuestionIdBySequence,
    InsertChoiceCopy,
    QuestionsForPreview,
    ChoicesForPreview,
    QuestionSequenceById,
    ChoiceSequenceById,
    // frequency report
    ReportDateRange,      // count, first and last SyncDate of a survey's answers
    ReportSurvey,         // name and comments
    ReportQuestions,      // the questions in Sequence order with the name of their form type
    ReportChoices,        // every choice of the survey's questions, per question in Sequence order
    ReportRespondents,    // distinct respondents of the survey in the period
    ReportAnswers,        // the period's answers of the survey (see answersCountedInMemory)
    ReportComplements,    // complements of respondents who answered the question in the period, grouped
    ReportComplementRows, // every complement of the survey (Question, Respondent, Answer), counted in memory
};

class SqlDialect
{
public:
    virtual ~SqlDialect() = default;
    virtual Engine engine() const = 0;
    virtual QString text(Sql id) const;

    // Creation statement of one of the eight tables, by its name.
    QString createTable(const QString& table) const;
    // Indexes that the query paths need; each statement is harmless when the index exists.
    virtual QStringList indexStatements() const { return {}; }
    // Statements run once after connecting.
    virtual QStringList connectionSetup() const { return {}; }
    virtual QString selectFirstRow(const QString& table) const;
    virtual QString alterColumnVarchar(const QString& table, const QString& column, int length) const;
    virtual QString quoteIdentifier(const QString& name) const;
    // True when Sql::ReportAnswers streams one row per answer of the period (Question, Choice,
    // Answer, Respondent), of every survey, for the program to count those of its survey; false when
    // the engine groups the survey's answers itself into (Question, Choice, Answer, count) rows in
    // its own GROUP BY order.
    virtual bool answersCountedInMemory() const { return false; }

    static std::unique_ptr<SqlDialect> forEngine(Engine engine);
};

// The tables the program creates, in creation order.
QStringList schemaTables();

} // namespace quillon
