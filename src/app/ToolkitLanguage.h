#pragma once

#include <QString>

namespace quillon {

// The toolkit's own texts (the file and print dialogs, the standard buttons, the edit menus) in
// the program's language: Portuguese from the toolkit's translation file for "PT-BR", the
// toolkit's own English for every other code. Called at every change of language; false when the
// Portuguese file cannot be loaded (the texts then stay in English).
bool UseToolkitLanguage(const QString& language);

} // namespace quillon
