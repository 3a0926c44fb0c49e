#pragma once

#include <QString>

namespace quillon {

// The user's documents folder + "/Quillon"; follows HOME and XDG_DOCUMENTS_DIR.
QString DefaultDataFolder();
// The user's configuration folder + "/Norvane/Quillon"; follows HOME and XDG_CONFIG_HOME.
QString DefaultSettingsFolder();
// Sets DataFolder, SettingsFolder, IniFileName and DefaultDbName and creates both folders (with
// missing parents). The settings folder holds passwords, so only its owner may enter it.
void SetUpFolders();

QString ProgramBaseName();
QString IncludeTrailingPathDelimiter(const QString& path);
QString ExcludeTrailingPathDelimiter(const QString& path);
QString ExtractFileDir(const QString& path);

} // namespace quillon
