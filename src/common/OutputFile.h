#pragma once

#include <QString>

namespace quillon {

// Files that a command or an export writes must never land on the database in use: replacing the
// open file (or its journal) under a live connection destroys it for every program that reads it.
// Empty when `outputPath` is safe to write; otherwise the message that names the clash.
QString CheckOutputPath(const QString& outputPath, const QString& databasePath);

} // namespace quillon
