/*
 * Keeps the Sequence numbers dense: for questions within a survey, and for choices within a
 * question. SequenceKind carries what differs between the two, which is the view, the owner
 * column, the SQL ids and the owner's parameter name, so one set of helpers serves both. adjust
 * shifts the siblings during a Post's before hook, renumber closes the gaps after a delete, and
 * move swaps a row with its neighbour. All of them issue their SQL through TData's shared SQLCmd
 * and SQLTmp; adjust closes SQLTmp before it reuses it.
 */
#include "Sequencing.h"

#include "UDataModule.h"
#include "UiHooks.h"

namespace quillon {

namespace {

// The few things that differ between numbering questions within a survey and choices within a
// question.
struct SequenceKind
{
    Dataset& view;
    QString ownerField; // the column the numbering is local to
    // The ids of the SQL text for the owner's maximum and count, the shift down, the shift up, and
    // the read of one row's stored number.
    Sql stats, shiftDown, shiftUp, storedById;
    // The owner's parameter name in the shift queries, which differs from ownerField, the name
    // used by the stats query.
    QString shiftOwnerParam;
};

SequenceKind questionsKind(TData& data)
{
    return {data.TQuestions,       QStringLiteral("Survey"),  Sql::QuestionSequenceStats, Sql::QuestionsShiftDown,
            Sql::QuestionsShiftUp, Sql::QuestionSequenceById, QStringLiteral("SRV")};
}

SequenceKind choicesKind(TData& data)
{
    return {data.TChoices,       QStringLiteral("Question"), Sql::ChoiceSequenceStats, Sql::ChoicesShiftDown,
            Sql::ChoicesShiftUp, Sql::ChoiceSequenceById,    QStringLiteral("QST")};
}

// Binds the owner, the new number as NEW and the stored one as CUR. Which rows move is decided by
// the SQL that `id` selects.
void shift(TData& data, const SequenceKind& k, Sql id, const QVariant& owner, int cur, int newValue)
{
    data.SQLCmd.setText(data.sql(id));
    data.SQLCmd.setParam(k.shiftOwnerParam, owner);
    data.SQLCmd.setParam(QStringLiteral("NEW"), newValue);
    data.SQLCmd.setParam(QStringLiteral("CUR"), cur);
    data.SQLCmd.execute();
}

// cur is the stored number and newValue the typed one. Take five questions numbered 1..5 and edit
// the one stored at 4. Typing 2 shifts down and keeps 2. Typing 4 shifts up and keeps 4. Typing 9
// shifts up and then sets the field to NumRecs, which is 5 here.
void adjust(TData& data, const SequenceKind& k, int cur)
{
    const QVariant owner = k.view.value(k.ownerField);
    const int newValue = k.view.value(QStringLiteral("Sequence")).toInt();
    data.SQLTmp.close();
    data.SQLTmp.setText(data.sql(k.stats));
    data.SQLTmp.setParam(k.ownerField, owner);
    data.SQLTmp.open();
    // If the stats query did not open, nothing is shifted and the field keeps the typed number.
    if (!data.SQLTmp.active())
        return;
    if (!data.SQLTmp.eof()) {
        const int maxSequence = data.SQLTmp.value(QStringLiteral("MAX_Sequence")).toInt();
        const int numRecs = data.SQLTmp.value(QStringLiteral("NumRecs")).toInt();
        if (newValue < maxSequence) {
            if (newValue < cur) {
                shift(data, k, k.shiftDown, owner, cur, newValue);
                // A typed 0 or negative number, including an empty box read as 0, becomes 1.
                if (k.view.value(QStringLiteral("Sequence")).toInt() <= 0)
                    k.view.setValue(QStringLiteral("Sequence"), 1);
            } else {
                // A move down that stops before the end: the rows it passes close up behind it,
                // so no two rows share a number.
                shift(data, k, k.shiftUp, owner, cur, newValue);
            }
        } else {
            shift(data, k, k.shiftUp, owner, cur, newValue);
            k.view.setValue(QStringLiteral("Sequence"), numRecs);
        }
    }
    data.SQLTmp.close();
}

// Only a row in edit state has a stored number. An insert gets no value, and so does a RecId the
// query finds nothing for, and in both cases no shift is made.
std::optional<int> storedSequence(TData& data, const SequenceKind& k)
{
    if (k.view.state() != Dataset::dsEdit)
        return std::nullopt;
    const QVariant v =
        data.Conn.scalar(data.sql(k.storedById), {{QStringLiteral("RecId"), k.view.value(QStringLiteral("RecId"))}});
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toInt();
}

// Walks the captured rows and writes only those whose number differs from their position. For
// example, after deleting 3 from 1..5, the rows 1, 2, 4, 5 become 1, 2, 3, 4, and rows 1 and 2 are
// not written. Controls stay disabled throughout and are re-enabled even when an error is
// rethrown.
void renumber(const SequenceKind& k)
{
    Dataset& ds = k.view;
    if (!ds.active())
        return;
    const QVariant remembered = ds.value(QStringLiteral("RecId"));
    // The order is taken once, as the view lists the rows now: storing a number re-sorts the view,
    // and walking it while it re-sorts would skip a row among rows that share a number.
    QList<QPair<QVariant, int>> rows;
    for (int r = 0; r < ds.recordCount(); ++r)
        rows.append({ds.valueAt(r, QStringLiteral("RecId")), ds.valueAt(r, QStringLiteral("Sequence")).toInt()});
    ds.disableControls();
    try {
        int counter = 0;
        for (const auto& [id, sequence] : rows) {
            ++counter;
            // A row that can no longer be located is skipped, but the counter still advances past
            // it.
            if (sequence != counter && ds.locate(QStringLiteral("RecId"), id)) {
                ds.edit();
                ds.setValue(QStringLiteral("Sequence"), counter);
                ds.post();
            }
        }
        // Returns the cursor to the row it was on, found by RecId.
        ds.locate(QStringLiteral("RecId"), remembered);
    } catch (...) {
        ds.enableControls();
        throw;
    }
    ds.enableControls();
}

void rereadIfOpen(Dataset& ds)
{
    if (ds.active() && !ds.isEditing())
        ds.refresh();
}

// Does nothing on a closed view, an empty view, or a row being edited. Each row is found again by
// RecId before it is written, because every post can re-sort the view. For example, moving the row
// at 3 up gives its neighbour 3 first and then gives the moved row 2.
void move(const SequenceKind& k, bool up)
{
    Dataset& ds = k.view;
    if (!ds.active() || ds.isEmpty() || ds.isEditing())
        return;
    const QVariant movingId = ds.value(QStringLiteral("RecId"));
    const int movingSeq = ds.value(QStringLiteral("Sequence")).toInt();
    if (up)
        ds.prior();
    else
        ds.next();
    const QVariant neighbourId = ds.value(QStringLiteral("RecId"));
    const int neighbourSeq = ds.value(QStringLiteral("Sequence")).toInt();

    ds.locate(QStringLiteral("RecId"), neighbourId);
    ds.edit();
    ds.setValue(QStringLiteral("Sequence"), movingSeq);
    ds.post();
    ds.locate(QStringLiteral("RecId"), movingId);
    ds.edit();
    ds.setValue(QStringLiteral("Sequence"), neighbourSeq);
    ds.post();
}

} // namespace

// For example, " 12 " gives 12 and "x" gives no value. "-1" gives -1, which adjust raises to 1
// when the row moves up.
std::optional<int> ParseSequenceText(const QString& text)
{
    // A cleared box means "no number", which moves the row to the top like 0 does.
    if (text.trimmed().isEmpty())
        return 0;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

void AdjustQuestionsSequence(TData& data, int storedSeq)
{
    adjust(data, questionsKind(data), storedSeq);
}

void AdjustChoicesSequence(TData& data, int storedSeq)
{
    adjust(data, choicesKind(data), storedSeq);
}

std::optional<int> StoredQuestionSequence(TData& data)
{
    return storedSequence(data, questionsKind(data));
}

std::optional<int> StoredChoiceSequence(TData& data)
{
    return storedSequence(data, choicesKind(data));
}

// Only the question renumbering shows the hourglass cursor; RenumberChoices below runs without it.
ActionResult RenumberQuestions(TData& data)
{
    {
        CursorGuard cursor(CursorShape::Hourglass);
        renumber(questionsKind(data));
    }
    ActionResult r;
    r.refreshEditor = true;
    return r;
}

ActionResult RenumberChoices(TData& data)
{
    renumber(choicesKind(data));
    ActionResult r;
    r.refreshEditor = true;
    return r;
}

namespace {
// A move ends by reading again the lists that show the moved rows, then the editor refresh.
ActionResult moveAndReread(const SequenceKind& k, bool up, std::initializer_list<Dataset*> lists)
{
    move(k, up);
    for (Dataset* ds : lists)
        rereadIfOpen(*ds);
    ActionResult r;
    r.refreshEditor = true;
    return r;
}
} // namespace

// Question moves re-read TBase and TJumpTo, the lookup views that list questions. Choice moves
// re-read TOptions.
ActionResult SpeedButton1Click(TData& data)
{
    return moveAndReread(questionsKind(data), true, {&data.TBase, &data.TJumpTo});
}

ActionResult SpeedButton2Click(TData& data)
{
    return moveAndReread(questionsKind(data), false, {&data.TBase, &data.TJumpTo});
}

ActionResult SpeedButton3Click(TData& data)
{
    return moveAndReread(choicesKind(data), true, {&data.TOptions});
}

ActionResult SpeedButton4Click(TData& data)
{
    return moveAndReread(choicesKind(data), false, {&data.TOptions});
}

} // namespace quillon
