#pragma once

#include <QString>

namespace quillon {

// The user's documents folder + "/Quillon"; follows HOME and XDG_DOCUMENTS_DIR.
QString DefaultDataFolder();
// The user's configuration folder + "/Norvane/Quillon"; follows HOME and XDG_CONFIG_HOME.
QString DefaultSettingsFolder();
// Sets DataFolder, SettingsFolder, IniFileName and DefaultDbName and creates both folders (with
// missing parents). The settings folder holds passwords, so only its owner may enter it; so does
// the data folder when this call makes it (one that exists already keeps the mode its owner gave it).
void SetUpFolders();

// Makes a new empty file that only its owner may read and write (0600, whatever the umask), or
// nothing when the path exists: the files that hold passwords are never readable by others, not
// even for a moment. False when the file was not made; `error` then says why, or is left empty
// when the path existed already.
bool CreateOwnerOnlyFile(const QString& path, QString* error = nullptr);
// Makes a folder (and its missing parents, with the usual modes) that only its owner may enter
// (0700, whatever the umask). A folder that exists is left as it is. True when this call made it.
bool CreateOwnerOnlyFolder(const QString& path);

QString ProgramBaseName();
QString IncludeTrailingPathDelimiter(const QString& path);
QString ExcludeTrailingPathDelimiter(const QString& path);
QString ExtractFileDir(const QString& path);

} // namespace quillon
