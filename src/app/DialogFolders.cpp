/*
 * Picks and remembers the folder where the save and print dialogs open, and turns a title into a
 * file name fit for them. A folder is remembered for the life of a window through the single
 * module-level g_lastFolder. RememberDialogFolder sets it and ForgetDialogFolder clears it, and
 * DialogStartFolder reads it before falling back to the data folder and then the home folder.
 */
#include "DialogFolders.h"

#include "AppState.h"
#include "Folders.h"

#include <QDir>
#include <QFileInfo>

namespace quillon {

namespace {
QString g_lastFolder;
} // namespace

QString DialogStartFolder()
{
    // A remembered folder that no longer exists on disk is skipped, so the dialog never opens on a
    // vanished path.
    if (!g_lastFolder.isEmpty() && QFileInfo(g_lastFolder).isDir())
        return g_lastFolder;
    const QString data = appState().DataFolder;
    if (!data.isEmpty() && QFileInfo(data).isDir())
        return QDir::cleanPath(data);
    return QDir::homePath();
}

QString InDialogFolder(const QString& fileName)
{
    if (QFileInfo(fileName).isAbsolute())
        return fileName;
    // a trailing separator keeps an empty name a folder for the dialog
    return IncludeTrailingPathDelimiter(DialogStartFolder()) + fileName;
}

void RememberDialogFolder(const QString& chosenFile)
{
    if (!chosenFile.isEmpty())
        g_lastFolder = QFileInfo(chosenFile).absolutePath();
}

void ForgetDialogFolder()
{
    g_lastFolder.clear();
}

QString FileNameFromTitle(const QString& title, const QString& extension)
{
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            name += QLatin1Char('-');
        else if (c.category() != QChar::Other_Control)
            name += c;
    }
    name = name.trimmed();
    // a name beginning with a dot would be a hidden file
    while (name.startsWith(QLatin1Char('.')))
        name = name.mid(1).trimmed();
    if (name.isEmpty())
        name = tr2(QStringLiteral("Relatório"), QStringLiteral("Report"));
    // The room is counted in UTF-8 bytes, since the 255 limit is bytes: for ".pdf" it is 251, and
    // each "é" in the title takes 2 of them.
    const qsizetype room = 255 - extension.toUtf8().size();
    while (name.toUtf8().size() > room) {
        // When the last unit is the low half of a surrogate pair, both halves are chopped together
        // so no half character is left; trimming after each cut keeps no trailing blank.
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
        name = name.trimmed();
    }
    return name + extension;
}

} // namespace quillon
