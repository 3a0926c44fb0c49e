#pragma once

#include "AuthoringTypes.h"

#include <optional>

namespace quillon {

// Reads a Sequence box; an empty box counts as 0. No result: the text is not a whole number.
std::optional<int> ParseSequenceText(const QString& text);

// Called while the row of TQuestions (TChoices) is edited and the Sequence about to be posted
// differs from the stored one `storedSequence`. Shifts the other rows at once so that numbers stay
// dense, and may change the edited row's Sequence field (to 1 for a move to the top, to the row
// count for a move to the end).
void AdjustQuestionsSequence(TData& data, int storedSequence);
void AdjustChoicesSequence(TData& data, int storedSequence);

// The Sequence stored for the row being edited, or empty for a new row.
std::optional<int> StoredQuestionSequence(TData& data);
std::optional<int> StoredChoiceSequence(TData& data);

// Numbers the rows of the view 1..N in view order after a delete; the cursor stays on its row.
// The result asks for the editor refresh.
ActionResult RenumberQuestions(TData& data);
ActionResult RenumberChoices(TData& data);

// Move up / Move down: the current row exchanges its number with its neighbour's.
ActionResult SpeedButton1Click(TData& data); // question up
ActionResult SpeedButton2Click(TData& data); // question down
ActionResult SpeedButton3Click(TData& data); // choice up
ActionResult SpeedButton4Click(TData& data); // choice down

} // namespace quillon
