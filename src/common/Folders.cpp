#include "Folders.h"

#include "AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillon {

QString ProgramBaseName()
{
    // The program is "Quillon" whatever its binary is called: folder and settings names depend on it.
    return QStringLiteral("Quillon");
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString ExtractFileDir(const QString& path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString DefaultDataFolder()
{
    return IncludeTrailingPathDelimiter(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) +
           ProgramBaseName();
}

QString DefaultSettingsFolder()
{
    return IncludeTrailingPathDelimiter(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
           QStringLiteral("Norvane/") + ProgramBaseName();
}

void SetUpFolders()
{
    AppState& s = appState();
    s.DataFolder = DefaultDataFolder();
    QDir().mkpath(s.DataFolder);
    s.SettingsFolder = DefaultSettingsFolder();
    QDir().mkpath(s.SettingsFolder);
    QFile::setPermissions(s.SettingsFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    s.IniFileName = IncludeTrailingPathDelimiter(s.SettingsFolder) + ProgramBaseName() + QStringLiteral(".ini");
    s.DefaultDbName = QStringLiteral("Quillon");
}

} // namespace quillon
