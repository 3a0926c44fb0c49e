/*
 * Tests the datasets that TData sets up over the database that the DataTest fixture opens:
 * defaults and next sequence numbers on insert, empty texts stored as NULL while flags and numbers
 * never are, the form-type catalogue rewritten per language, hidden fields and sort order,
 * master-detail following and lookup fields, the per-day collections query, captions and yes/no
 * text, and cursor state after delete and cancel. Rows are added through the fixture helpers
 * newSurvey, newQuestion and newChoice, which leave the new row current. Stored results are
 * checked straight against the database through count() or Conn. The last suite runs checks shared
 * with other engines against the file database.
 */
#include "DataFixture.h"
#include "Errors.h"
#include "SharedDataChecks.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace quillon;
using namespace quillon::test;

namespace {

using TableBehaviourTest = DataTest;

TEST_F(TableBehaviourTest, ANewQuestionTakesItsSurveyTheNextSequenceAndDefaults)
{
    TData& d = open();
    // Six surveys are created first so that the seventh has key 7, which tells the Survey default
    // apart from the Sequence and FormType defaults of 1.
    for (int i = 1; i <= 6; ++i)
        newSurvey(QStringLiteral("S%1").arg(i));
    const QVariant seven = newSurvey(QStringLiteral("S7"));
    ASSERT_EQ(seven.toInt(), 7);
    d.TQuestions.insert();
    // The new question takes its survey from the current survey, which newSurvey left on S7.
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Survey")).toInt(), 7);
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Sequence")).toInt(), 1);
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("FormType")).toInt(), 1);
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Complete")).toBool(), false);
    // Complete must be a stored false, not NULL, so the flag is never missing on post.
    EXPECT_FALSE(d.TQuestions.value(QStringLiteral("Complete")).isNull());
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Required")).toBool(), true);
    d.TQuestions.cancel();

    // with a gap below, the highest number decides
    d.Conn.exec(QStringLiteral("INSERT INTO Questions (Survey, Sequence) VALUES (7, 2), (7, 7)"));
    // The dataset must be refreshed to see rows inserted behind its back; the next sequence is the
    // highest plus one, so 2 and 7 give 8, not the count plus one (3).
    d.TQuestions.refresh();
    d.TQuestions.insert();
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Sequence")).toInt(), 8);
    d.TQuestions.cancel();
    // The cancelled insert added no row; only the two rows inserted directly remain.
    EXPECT_EQ(d.TQuestions.recordCount(), 2);
}

TEST_F(TableBehaviourTest, ANewChoiceFollowsTheStoredOnes)
{
    TData& d = open();
    newSurvey(QStringLiteral("S"));
    newQuestion(QStringLiteral("Q"));
    for (const char* c : {"a", "b", "c"})
        newChoice(QString::fromLatin1(c));
    d.TChoices.insert();
    // Choices a, b and c hold sequences 1 to 3, so the next is 4, and its Question comes from the
    // current question.
    EXPECT_EQ(d.TChoices.value(QStringLiteral("Sequence")).toInt(), 4);
    EXPECT_EQ(d.TChoices.value(QStringLiteral("Question")), d.TQuestions.value(QStringLiteral("RecId")));
}

// Each post checks one rule: an empty text becomes NULL, while a null flag (Required) or number
// (Target) is stored as 0.
TEST_F(TableBehaviourTest, PostingStoresEmptyTextAsNullAndNumbersAndFlagsNeverAsNull)
{
    TData& d = open();
    newSurvey(QStringLiteral("S"));
    d.TSurveys.edit();
    d.TSurveys.setValue(QStringLiteral("Comments"), QString(""));
    d.TSurveys.post();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys WHERE Comments IS NULL")), 1);

    d.TQuestions.insert();
    d.TQuestions.setValue(QStringLiteral("Summary"), QString(""));
    d.TQuestions.setValue(QStringLiteral("Required"), QVariant());
    d.TQuestions.post();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions WHERE Summary IS NULL AND Required = 0")), 1);

    d.TOperators.insert();
    d.TOperators.setValue(QStringLiteral("User"), QStringLiteral("ana"));
    d.TOperators.setValue(QStringLiteral("Target"), QVariant());
    d.TOperators.setValue(QStringLiteral("Location"), QString(""));
    d.TOperators.post();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Operators WHERE Target = 0 AND Location IS NULL")), 1);
}

TEST_F(TableBehaviourTest, TheCatalogueIsRewrittenInTheCurrentLanguage)
{
    {
        TData& d = open();
        // All catalogue rows are replaced by a stale name for code 3 and a code 42 that the
        // catalogue does not define, then the file is closed so that the next open rewrites it.
        d.Conn.exec(QStringLiteral("DELETE FROM Types"));
        d.Conn.exec(QStringLiteral("INSERT INTO Types (Code, FormType) VALUES (3, 'old'), (42, 'kept')"));
        d.CloseDatabase();
    }
    appState().AppLanguage = QStringLiteral("PT-BR");
    data->OpenDatabase();
    // Eleven rows means codes 1 to 10 are present again and 42 was kept.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Types")), 11);
    EXPECT_EQ(data->Conn.scalar(QStringLiteral("SELECT FormType FROM Types WHERE Code = 3")).toString(),
              QStringLiteral("Seleção Única (Lista)"));
    EXPECT_EQ(data->Conn.scalar(QStringLiteral("SELECT FormType FROM Types WHERE Code = 42")).toString(),
              QStringLiteral("kept"));
    // After opening, the types dataset is on its first record.
    EXPECT_EQ(data->TTypes.recNo(), 1);

    data->CloseDatabase();
    appState().AppLanguage = QStringLiteral("EN-US");
    data->OpenDatabase();
    // Reads the names of codes 1 to 10 straight from the table, in code order.
    auto stored = [this] {
        QStringList names;
        for (int code = 1; code <= 10; ++code)
            names << data->Conn.scalar(QStringLiteral("SELECT FormType FROM Types WHERE Code = :c"), {{"c", code}})
                         .toString();
        return names;
    };
    EXPECT_EQ(stored(),
              (QStringList{"Select One (Radio Button)", "Select Many (Check Box)", "Select One (List Box)",
                           "Multiple Questions Per Form (Ratings)", "Multiple Questions Per Form (Numeric Free Form)",
                           "Barcode", "Free Form - Alphanumeric", "Free Form - Numeric", "Free Form - Date",
                           "Free Form - Time"}));
    data->CloseDatabase();
    appState().AppLanguage = QStringLiteral("PT-BR");
    data->OpenDatabase();
    EXPECT_EQ(stored(), (QStringList{"Seleção Única (Botão de Rádio)", "Múltipla Seleção (Caixa de Checagem)",
                                     "Seleção Única (Lista)", "Múltiplas Questões (Pontuação)",
                                     "Múltiplas Questões (Númerico Livre)", "Código de Barras", "Livre - Alfanumérico",
                                     "Livre - Numérico", "Livre - Data", "Livre - Hora"}));

    // opened again in the same language, the names are already right and nothing is written: another
    // connection to the file sees no commit
    data->CloseDatabase();
    {
        QSqlDatabase watcher = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("watcher"));
        watcher.setDatabaseName(appState().DbDatabase);
        ASSERT_TRUE(watcher.open());
        auto commits = [&watcher] {
            QSqlQuery q(watcher);
            return q.exec(QStringLiteral("PRAGMA data_version")) && q.next() ? q.value(0).toLongLong() : -1;
        };
        const qint64 before = commits();
        ASSERT_GE(before, 0);
        data->OpenDatabase();
        // An equal value shows that opening in the same language committed nothing.
        EXPECT_EQ(commits(), before);
        EXPECT_EQ(stored().first(), QStringLiteral("Seleção Única (Botão de Rádio)"));
        data->CloseDatabase();
        watcher.close();
    }
    // Removed only after the watcher handle has left scope, as Qt requires for a named connection.
    QSqlDatabase::removeDatabase(QStringLiteral("watcher"));
}

TEST_F(TableBehaviourTest, HiddenFieldsAndSortOrders)
{
    TData& d = open();
    // Collects the names of the visible fields in field order.
    auto visible = [](const Dataset& ds) {
        QStringList names;
        for (const Field& f : ds.fields())
            if (f.visible)
                names << f.name;
        return names;
    };
    EXPECT_EQ(visible(d.TOperators), (QStringList{"User", "Location", "Target"}));
    EXPECT_EQ(visible(d.TConditionals), (QStringList{"QuestionBase", "WhenChoices", "JumpToQuestion"}));
    EXPECT_EQ(visible(d.TQuestions),
              (QStringList{"Sequence", "Summary", "Question", "FormType", "Complete", "Label", "Required"}));
    EXPECT_EQ(visible(d.TChoices), (QStringList{"Sequence", "Choice", "Description"}));
    EXPECT_FALSE(visible(d.TSurveys).contains(QStringLiteral("RecId")));
    // hidden fields stay readable
    newSurvey(QStringLiteral("b"));
    // RecId is hidden, yet its value can still be read and is a positive key.
    EXPECT_GT(d.TSurveys.value(QStringLiteral("RecId")).toInt(), 0);

    newSurvey(QStringLiteral("C"));
    newSurvey(QStringLiteral("a"));
    QStringList names;
    for (int r = 0; r < d.TSurveys.recordCount(); ++r)
        names << d.TSurveys.valueAt(r, QStringLiteral("Name")).toString();
    // Names are sorted without regard to case: "a", "b", "C", where plain byte order would put "C"
    // first.
    EXPECT_EQ(names, (QStringList{"a", "b", "C"}));
}

TEST_F(TableBehaviourTest, DetailsFollowTheirMasterAndLookupsResolve)
{
    TData& d = open();
    const QVariant s1 = newSurvey(QStringLiteral("A"));
    const QVariant q1 = newQuestion(QStringLiteral("first"));
    const QVariant c1 = newChoice(QStringLiteral("yes"));
    const QVariant q2 = newQuestion(QStringLiteral("second"));
    // Survey B becomes current, so the question and jump-to views follow it and are empty.
    newSurvey(QStringLiteral("B"));
    EXPECT_EQ(d.TQuestions.recordCount(), 0);
    EXPECT_EQ(d.TJumpTo.recordCount(), 0);

    // Locating A brings back its two questions; the question view lands on "first", so the choice
    // and options views show its one choice.
    ASSERT_TRUE(d.TSurveys.locate(QStringLiteral("RecId"), s1));
    EXPECT_EQ(d.TQuestions.recordCount(), 2);
    EXPECT_EQ(d.TBase.recordCount(), 2);
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Summary")).toString(), QStringLiteral("first"));
    EXPECT_EQ(d.TChoices.recordCount(), 1);
    EXPECT_EQ(d.TOptions.recordCount(), 1);

    // A new rule takes its survey from the current survey; the three lookup fields then resolve
    // the stored keys to texts.
    d.TConditionals.insert();
    EXPECT_EQ(d.TConditionals.value(QStringLiteral("Survey")), s1);
    d.TConditionals.setValue(QStringLiteral("Question"), q1);
    d.TConditionals.setValue(QStringLiteral("Choice"), c1);
    d.TConditionals.setValue(QStringLiteral("JumpTo"), q2);
    d.TConditionals.post();
    EXPECT_EQ(d.TConditionals.value(QStringLiteral("QuestionBase")).toString(), QStringLiteral("first"));
    EXPECT_EQ(d.TConditionals.value(QStringLiteral("WhenChoices")).toString(), QStringLiteral("yes"));
    EXPECT_EQ(d.TConditionals.value(QStringLiteral("JumpToQuestion")).toString(), QStringLiteral("second"));
    // the rule keeps showing its choice when another question is current
    d.TQuestions.locate(QStringLiteral("RecId"), q2);
    // The choices view now follows q2, which has no choices, but the rule's lookup still resolves
    // its own choice.
    EXPECT_EQ(d.TConditionals.value(QStringLiteral("WhenChoices")).toString(), QStringLiteral("yes"));
}

TEST_F(TableBehaviourTest, CollectionsFollowTheCurrentSurvey)
{
    TData& d = open(QStringLiteral("EN-US"));
    // opening the database reads nothing that grows with the answers
    EXPECT_FALSE(d.QResponses.active());
    // With no survey current, the Survey parameter is 0 and no rows come back.
    d.OpenCollections();
    EXPECT_EQ(d.QResponses.param(QStringLiteral("Survey")).toInt(), 0);
    EXPECT_TRUE(d.QResponses.isEmpty());
    EXPECT_EQ(d.QResponses.field(QStringLiteral("Collection")).displayLabel, QStringLiteral("Collection"));

    const QVariant s1 = newSurvey(QStringLiteral("A"));
    const QVariant q1 = newQuestion(QStringLiteral("q"));
    const QVariant s2 = newSurvey(QStringLiteral("B"));
    const QVariant q2 = newQuestion(QStringLiteral("q"));
    // Survey A's question gets two answers on 1 March (one at 23:59:59.999) and one at midnight on
    // 2 March; survey B gets one, so grouping by day gives A two rows with counts 2 and 1.
    d.Conn.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, SyncDate) VALUES "
                               "(1, :q1, '2026-03-01 10:00:00.000'), (1, :q1, '2026-03-01 23:59:59.999'), "
                               "(2, :q1, '2026-03-02 00:00:00.000'), (3, :q2, '2026-03-05 08:00:00.000')"),
                {{"q1", q1}, {"q2", q2}});
    d.TSurveys.locate(QStringLiteral("RecId"), s1);
    // the list is read where it is shown, not on every move of the surveys
    EXPECT_FALSE(d.QResponses.active());
    d.OpenCollections();
    EXPECT_EQ(d.QResponses.param(QStringLiteral("Survey")), s1);
    ASSERT_EQ(d.QResponses.recordCount(), 2);
    // Filled into a map by date so the check does not depend on the order of rows.
    QMap<QDate, int> byDay;
    for (int r = 0; r < 2; ++r)
        byDay[d.QResponses.valueAt(r, QStringLiteral("Collection")).toDate()] =
            d.QResponses.valueAt(r, QStringLiteral("Records")).toInt();
    EXPECT_EQ(byDay.value(QDate(2026, 3, 1)), 2);
    EXPECT_EQ(byDay.value(QDate(2026, 3, 2)), 1);
    d.TSurveys.locate(QStringLiteral("RecId"), s2);
    d.OpenCollections();
    EXPECT_EQ(d.QResponses.recordCount(), 1);

    d.CloseDatabase();
    appState().AppLanguage = QStringLiteral("PT-BR");
    // Reopening in PT-BR relabels the collection columns.
    d.OpenDatabase();
    d.OpenCollections();
    EXPECT_EQ(d.QResponses.field(QStringLiteral("Collection")).displayLabel, QStringLiteral("Coleta"));
    EXPECT_EQ(d.QResponses.field(QStringLiteral("Records")).displayLabel, QStringLiteral("Registros"));
}

TEST_F(TableBehaviourTest, FieldCaptionsAndYesNoFollowTheLanguage)
{
    TData& d = open();
    d.ApplyFieldCaptions(QStringLiteral("PT-BR"));
    EXPECT_EQ(d.TQuestions.field(QStringLiteral("FormType")).displayLabel, QStringLiteral("Formulário"));
    EXPECT_EQ(d.TOperators.field(QStringLiteral("LastSync")).displayLabel, QStringLiteral("Últ.Sincr."));
    EXPECT_EQ(d.TConditionals.field(QStringLiteral("WhenChoices")).displayLabel, QStringLiteral("Quando for Opção"));
    newSurvey(QStringLiteral("S"));
    newQuestion(QStringLiteral("Q"));
    const int required = d.TQuestions.fieldIndex(QStringLiteral("Required"));
    // A new question's Required defaults to true, which shows as "Sim" in PT-BR and as "Yes" after
    // switching captions.
    EXPECT_EQ(d.TQuestions.displayText(0, required), QStringLiteral("Sim"));
    d.ApplyFieldCaptions(QStringLiteral("EN-US"));
    EXPECT_EQ(d.TQuestions.displayText(0, required), QStringLiteral("Yes"));
    EXPECT_EQ(d.TOperators.field(QStringLiteral("Serial")).displayLabel, QStringLiteral("Serial No."));
    // labels survive a reopening that is not a language switch
    d.CloseDatabase();
    d.OpenDatabase();
    EXPECT_EQ(d.TOperators.field(QStringLiteral("Serial")).displayLabel, QStringLiteral("Serial No."));
}

TEST_F(TableBehaviourTest, CancelAndDeleteKeepTheCursorSensible)
{
    TData& d = open();
    newSurvey(QStringLiteral("S"));
    for (const char* s : {"1", "2", "3", "4"})
        newQuestion(QString::fromLatin1(s));
    // Row 1 is question "2"; after deleting it the cursor lands on the next row, "3".
    d.TQuestions.moveTo(1);
    d.TQuestions.deleteRecord();
    EXPECT_EQ(d.TQuestions.recordCount(), 3);
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Summary")).toString(), QStringLiteral("3"));

    d.TQuestions.edit();
    d.TQuestions.setValue(QStringLiteral("Summary"), QStringLiteral("changed"));
    // Cancel brings back the old text in the dataset and stores nothing.
    d.TQuestions.cancel();
    EXPECT_EQ(d.TQuestions.value(QStringLiteral("Summary")).toString(), QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Questions WHERE Summary = 'changed'")), 0);

    // After cancel the dataset is in neither edit nor insert, so setValue throws.
    EXPECT_THROW(d.TQuestions.setValue(QStringLiteral("Summary"), QStringLiteral("x")), QuillonError);
}

} // namespace

namespace quillon::test {

// Runs the checks shared with other engines against the file database, under their own suite name.
class SharedChecksOnTheFile : public DataTest
{
};

TEST_F(SharedChecksOnTheFile, JumpRuleChoiceIsShownWhicheverQuestionIsCurrent)
{
    CheckJumpRuleChoiceShownForEveryQuestion(open());
}

TEST_F(SharedChecksOnTheFile, EmptyLongAndShortTextsAreStoredAsNull)
{
    CheckEmptyTextsAreStoredAsNull(open());
}

} // namespace quillon::test
