#pragma once

#include <QString>

namespace quillon {

class TMainProg;

// Saves a picture of every tab of the window in Portuguese and in English into the folder, for the
// documentation. Returns the number of files written.
int SaveTabScreenshots(TMainProg& window, const QString& folder);

} // namespace quillon
