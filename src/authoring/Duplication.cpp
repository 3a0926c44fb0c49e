/*
 * Copies authoring data inside one database transaction: either a whole survey with its questions,
 * choices and conditionals, or a single question with its choices appended to its own survey. A
 * survey copy runs in fixed order. The new survey row comes first, then its questions, whose new
 * and old identifiers fill one map, then the choices of those questions, filling a second map.
 * Then the conditionals are re-pointed through both maps, and last the survey's name and texts are
 * set. Both actions ask first, roll back and report on a database error, and return what happened
 * in a DuplicationResult.
 */
#include "Duplication.h"

#include "AppState.h"
#include "Errors.h"
#include "MessageDialog.h"
#include "UDataModule.h"
#include "UiHooks.h"

namespace quillon {

namespace {

constexpr int kSurveyNameLength = 50;

// The two maps of a duplication. The question map pairs new with old identifiers and the choice
// map old with new: questions are found by their copy while the choices are walked, choices by
// their source while the conditionals are re-pointed.
using IdMap = QList<QPair<qlonglong, qlonglong>>;

// Linear search for the first pair whose first identifier equals key; found tells a stored 0 apart
// from no match, since both return 0.
qlonglong firstByKey(const IdMap& map, qlonglong key, bool* found = nullptr)
{
    for (const auto& [k, v] : map)
        if (k == key) {
            if (found)
                *found = true;
            return v;
        }
    if (found)
        *found = false;
    return 0;
}

// Reverse search on the second identifier; it returns 0 when no pair holds value, so callers treat
// 0 or less as not found.
qlonglong firstByValue(const IdMap& map, qlonglong value)
{
    for (const auto& [k, v] : map)
        if (v == value)
            return k;
    return 0;
}

void cancelEdits(TData& data)
{
    // Drops any pending insert or edit on each of the four datasets before they are read again.
    for (Dataset* ds : {&data.TConditionals, &data.TChoices, &data.TQuestions, &data.TSurveys})
        if (ds->isEditing())
            ds->cancel();
}

// After a rollback the views still hold rows that are gone; read them again and stand on `survey`.
void rereadAfterRollback(TData& data, qlonglong survey)
{
    cancelEdits(data);
    if (!data.TSurveys.active())
        return;
    // The rows inserted before the rollback are gone, so surveys are re-read and the source survey
    // becomes current again.
    data.TSurveys.refresh();
    data.TSurveys.locate(QStringLiteral("RecId"), survey);
}

void copyQuestions(TData& data, qlonglong oldId, qlonglong newId, IdMap& questionMap)
{
    ScratchQuery& dup = data.SQLDup;
    // SQLDup is one shared query; each step closes it before giving it new text and parameters.
    dup.close();
    dup.setText(data.sql(Sql::QuestionsOfSurvey));
    dup.setParam(QStringLiteral("Survey"), oldId);
    dup.open();
    for (dup.first(); !dup.eof(); dup.next()) {
        Dataset& q = data.TQuestions;
        q.insert();
        q.setValue(QStringLiteral("Survey"), newId);
        // Every field but the identifiers is carried over, with Survey pointing at the new survey.
        // The new RecId is read after post and stored as the pair (new, old).
        for (const char* f : {"Sequence", "Summary", "Question", "FormType", "Complete", "Label", "Required"})
            q.setValue(QString::fromLatin1(f), dup.value(QString::fromLatin1(f)));
        q.post();
        questionMap.append(
            {q.value(QStringLiteral("RecId")).toLongLong(), dup.value(QStringLiteral("RecId")).toLongLong()});
    }
    dup.close();
}

void copyChoices(TData& data, const IdMap& questionMap, IdMap& choiceMap)
{
    ScratchQuery& dup = data.SQLDup;
    Dataset& q = data.TQuestions;
    // Walks the question dataset rather than a query, skipping rows absent from questionMap, so
    // only questions made by copyQuestions receive choices: new question 57 copied from 12 gets
    // the choices of 12.
    for (q.first(); !q.eof() && !q.isEmpty(); q.next()) {
        const qlonglong newQuestion = q.value(QStringLiteral("RecId")).toLongLong();
        bool found = false;
        const qlonglong oldQuestion = firstByKey(questionMap, newQuestion, &found);
        if (!found)
            continue;
        dup.close();
        dup.setText(data.sql(Sql::ChoicesOfQuestion));
        dup.setParam(QStringLiteral("Question"), oldQuestion);
        dup.open();
        for (dup.first(); !dup.eof(); dup.next()) {
            Dataset& c = data.TChoices;
            c.insert();
            c.setValue(QStringLiteral("Question"), newQuestion);
            for (const char* f : {"Sequence", "Choice", "Description"})
                c.setValue(QString::fromLatin1(f), dup.value(QString::fromLatin1(f)));
            c.post();
            // Choice pairs are stored the other way round, (old, new), so copyConditionals can
            // find a choice by its source.
            choiceMap.append(
                {dup.value(QStringLiteral("RecId")).toLongLong(), c.value(QStringLiteral("RecId")).toLongLong()});
        }
        dup.close();
    }
}

void copyConditionals(TData& data, qlonglong oldId, qlonglong newId, const IdMap& questionMap, const IdMap& choiceMap)
{
    ScratchQuery& dup = data.SQLDup;
    dup.close();
    dup.setText(data.sql(Sql::ConditionalsOfSurvey));
    dup.setParam(QStringLiteral("Survey"), oldId);
    dup.open();
    for (dup.first(); !dup.eof(); dup.next()) {
        // Old question identifiers are matched against the second members of the question pairs:
        // with the pair (57, 12), an old Question of 12 becomes 57.
        const qlonglong base = firstByValue(questionMap, dup.value(QStringLiteral("Question")).toLongLong());
        bool choiceFound = false;
        const qlonglong choice = firstByKey(choiceMap, dup.value(QStringLiteral("Choice")).toLongLong(), &choiceFound);
        const qlonglong jumpTo = firstByValue(questionMap, dup.value(QStringLiteral("JumpTo")).toLongLong());
        // A rule naming a choice or question that no longer exists has nothing to point at.
        if (base <= 0 || jumpTo <= 0 || !choiceFound)
            continue;
        Dataset& c = data.TConditionals;
        c.insert();
        c.setValue(QStringLiteral("Survey"), newId);
        c.setValue(QStringLiteral("Question"), base);
        c.setValue(QStringLiteral("Choice"), choice);
        c.setValue(QStringLiteral("JumpTo"), jumpTo);
        c.post();
    }
    dup.close();
}

void completeSurvey(TData& data, qlonglong oldId, qlonglong newId)
{
    ScratchQuery& dup = data.SQLDup;
    dup.close();
    dup.setText(data.sql(Sql::SurveyById));
    dup.setParam(QStringLiteral("RecId"), oldId);
    dup.open();
    if (!dup.isEmpty()) {
        Dataset& s = data.TSurveys;
        try {
            // Runs last, once the new survey row exists. The temporary name "Copy of Survey #"
            // plus the old id is replaced by the source's name prefixed with "Copy of", and the
            // comments, introduction and closing are copied.
            s.locate(QStringLiteral("RecId"), newId);
            s.edit();
            s.setValue(QStringLiteral("Name"), CopyOfSurveyName(dup.value(QStringLiteral("Name")).toString()));
            for (const char* f : {"Comments", "Introduction", "Closing"})
                s.setValue(QString::fromLatin1(f), dup.value(QString::fromLatin1(f)));
            s.post();
        } catch (const QuillonError& e) {
            // The copy is complete without its final name; say why and keep it.
            if (s.isEditing())
                s.cancel();
            // The error is shown, not rethrown, so the caller still commits the rest of the copy.
            MessageDialog(e.message(), mtError, mbOK, e.helpContext());
        }
    }
    dup.close();
}

} // namespace

QString CopyOfSurveyName(const QString& name)
{
    // The result is at most 50 characters: a 45-character name gives 53, cut to 50.
    return (QStringLiteral("Copy of ") + name).left(kSurveyNameLength);
}

DuplicationResult DuplicateSurveyClick(TData& data)
{
    DuplicationResult res;
    // Returns with confirmed false when there is no current survey or it is being edited.
    if (!data.TSurveys.active() || data.TSurveys.isEmpty() || data.TSurveys.isEditing())
        return res;
    Beep();
    if (MessageDialog(tr2(QStringLiteral("Duplicar o questionário da pesquisa corrente incluindo suas opções e "
                                         "condições relacionadas?"),
                          QStringLiteral("Duplicate the current survey questionary including its related choices and "
                                         "conditionals?")),
                      mtConfirmation, mbYes | mbNo) != mrYes)
        return res;
    // confirmed stays set from here on, whether or not the copy then succeeds.
    res.confirmed = true;

    CursorGuard cursor(CursorShape::SqlWait);
    const qlonglong oldId = data.TSurveys.value(QStringLiteral("RecId")).toLongLong();
    IdMap questionMap;
    IdMap choiceMap;
    qlonglong newId = 0;
    // Two stages. A failure to insert the survey rolls back and returns before any copying; a
    // failure while copying rolls back everything, the new survey row included.
    data.Conn.beginTransaction();
    try {
        Dataset& s = data.TSurveys;
        s.insert();
        s.setValue(QStringLiteral("Name"), QStringLiteral("Copy of Survey #") + QString::number(oldId));
        s.post();
        newId = s.value(QStringLiteral("RecId")).toLongLong();
    } catch (const QuillonError& e) {
        // Without a new survey there is nothing to copy into.
        data.Conn.rollback();
        rereadAfterRollback(data, oldId);
        res.error = e.message();
        MessageDialog(e.message(), mtError, mbOK, e.helpContext());
        return res;
    }
    try {
        copyQuestions(data, oldId, newId, questionMap);
        // Lets the window handle pending events between the stages of a long copy.
        ProcessPendingEvents();
        copyChoices(data, questionMap, choiceMap);
        ProcessPendingEvents();
        copyConditionals(data, oldId, newId, questionMap, choiceMap);
        completeSurvey(data, oldId, newId);
        data.Conn.commit();
    } catch (const QuillonError& e) {
        data.Conn.rollback();
        // The failing step may have left SQLDup open.
        data.SQLDup.close();
        rereadAfterRollback(data, oldId);
        res.error = e.message();
        MessageDialog(e.message(), mtError, mbOK, e.helpContext());
        return res;
    }
    // On success each open child dataset moves to its first row, and newId names the copy.
    for (Dataset* ds : {&data.TQuestions, &data.TChoices, &data.TConditionals})
        if (ds->active())
            ds->first();
    res.done = true;
    res.newId = newId;
    return res;
}

DuplicationResult btnCopyQuestionClick(TData& data)
{
    DuplicationResult res;
    Dataset& q = data.TQuestions;
    // Needs a current question that is not being edited; otherwise nothing is asked or done.
    if (!q.active() || q.isEmpty() || q.isEditing())
        return res;
    if (MessageDialog(tr2(QStringLiteral("Copiar esta questão no final da sequência?"),
                          QStringLiteral("Copy this questions at the end of sequence?")),
                      mtWarning, mbYes | mbNo) != mrYes)
        return res;
    res.confirmed = true;

    CursorGuard cursor(CursorShape::SqlWait);
    const QVariant survey = q.value(QStringLiteral("Survey"));
    const QVariant source = q.value(QStringLiteral("RecId"));
    ScratchQuery& tmp = data.SQLTmp;
    ScratchQuery& cmd = data.SQLCmd;
    qlonglong copy = 0;
    data.Conn.beginTransaction();
    try {
        int m = 0;
        tmp.close();
        tmp.setText(data.sql(Sql::QuestionSequenceStats));
        tmp.setParam(QStringLiteral("Survey"), survey);
        tmp.open();
        if (!tmp.isEmpty()) {
            // The copy goes after the survey's highest Sequence: a highest of 7 gives 8. If the
            // statistics query returns no row, m stays 0 and nothing is inserted.
            m = tmp.value(QStringLiteral("MAX_Sequence")).toInt() + 1;
            cmd.setText(data.sql(Sql::InsertQuestionCopy));
            cmd.setParam(QStringLiteral("Survey"), survey);
            cmd.setParam(QStringLiteral("Sequence"), m);
            for (const char* f : {"Summary", "Question", "FormType", "Complete", "Label", "Required"})
                cmd.setParam(QString::fromLatin1(f), q.value(QString::fromLatin1(f)));
            cmd.execute();
        }
        tmp.close();
        if (m > 0) {
            // The new row's RecId is found by its survey and the sequence just given to it.
            tmp.setText(data.sql(Sql::QuestionIdBySequence));
            tmp.setParam(QStringLiteral("Survey"), survey);
            tmp.setParam(QStringLiteral("Sequence"), m);
            tmp.open();
            if (!tmp.isEmpty())
                copy = tmp.value(QStringLiteral("RecId")).toLongLong();
            tmp.close();
        }
        if (copy > 0) {
            // The source question's choices are inserted under the copy.
            tmp.setText(data.sql(Sql::ChoicesOfQuestion));
            tmp.setParam(QStringLiteral("Question"), source);
            tmp.open();
            for (tmp.first(); !tmp.eof(); tmp.next()) {
                cmd.setText(data.sql(Sql::InsertChoiceCopy));
                cmd.setParam(QStringLiteral("Question"), copy);
                for (const char* f : {"Sequence", "Choice", "Description"})
                    cmd.setParam(QString::fromLatin1(f), tmp.value(QString::fromLatin1(f)));
                cmd.execute();
            }
            tmp.close();
        }
        // Commits even when nothing was copied; done then stays false.
        data.Conn.commit();
    } catch (const QuillonError& e) {
        data.Conn.rollback();
        tmp.close();
        res.error = e.message();
        MessageDialog(e.message(), mtError, mbOK, e.helpContext());
        return res;
    }
    // Questions are re-read, and choices too unless one is being edited, so that the copy and its
    // choices appear.
    q.refresh();
    if (data.TChoices.active() && !data.TChoices.isEditing())
        data.TChoices.refresh();
    res.done = copy > 0;
    res.newId = copy;
    return res;
}

} // namespace quillon
