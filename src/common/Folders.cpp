/*
 * Builds the program's folder and file paths and creates the folders and private files it needs.
 * SetUpFolders writes the derived paths into the global AppState, so it has to run before those
 * fields are read. The create functions use POSIX calls directly, so the owner-only mode is set on
 * the new node itself. An explicit chmod undoes whatever the umask took away.
 */
#include "Folders.h"

#include "AppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

QString ProgramBaseName()
{
    // The program is "Quillon" whatever its binary is called: folder and settings names depend on it.
    return QStringLiteral("Quillon");
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    // Only '/' counts as a delimiter, and an empty path becomes "/".
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    QString p = path;
    // The size check keeps the root "/" as it is, while "a//" loses both slashes and becomes "a".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString ExtractFileDir(const QString& path)
{
    // "/etc" gives "/", "a/b/c" gives "a/b", and a name with no slash gives an empty string.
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
    CreateOwnerOnlyFolder(s.DataFolder);
    s.SettingsFolder = DefaultSettingsFolder();
    QDir().mkpath(s.SettingsFolder);
    QFile::setPermissions(s.SettingsFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    s.IniFileName = IncludeTrailingPathDelimiter(s.SettingsFolder) + ProgramBaseName() + QStringLiteral(".ini");
    s.DefaultDbName = QStringLiteral("Quillon");
}

bool CreateOwnerOnlyFile(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // With O_CREAT, O_EXCL makes the call fail if anything already exists at the path, even a
    // symlink, so an existing file is never opened or changed.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (error)
            *error = errno == EEXIST ? QString() : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // the umask only ever takes bits away; this gives back exactly read and write for the owner
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    // errno is copied before close, which may overwrite it.
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(name.constData());
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(saved));
        return false;
    }
    return true;
}

bool CreateOwnerOnlyFolder(const QString& path)
{
    const QString folder = ExcludeTrailingPathDelimiter(path);
    // An existing folder gives false and keeps its mode.
    if (folder.isEmpty() || QFileInfo::exists(folder))
        return false;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QFileInfo::exists(parent))
        QDir().mkpath(parent);
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), S_IRWXU) != 0)
        return false; // made by someone else meanwhile, or not possible: what exists stays as it is
    ::chmod(name.constData(), S_IRWXU);
    return true;
}

} // namespace quillon
