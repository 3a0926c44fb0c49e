/*
 * Keeps a written file off the open database by comparing resolved paths. The output and the
 * database path, with each journal suffix, are made canonical; any equal pair yields the message
 * that names the clash.
 */
#include "OutputFile.h"

#include "AppState.h"

#include <QFileInfo>

namespace quillon {

namespace {

// Resolves links and relative parts, also for a file that does not exist yet (its folder may).
QString canonical(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // When the folder is missing too, canonicalFilePath is empty and the absolute path is compared
    // unresolved.
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

QString CheckOutputPath(const QString& outputPath, const QString& databasePath)
{
    // With either path empty there is nothing to compare, and the output is accepted.
    if (outputPath.isEmpty() || databasePath.isEmpty())
        return {};
    const QString out = canonical(outputPath);
    // The empty suffix checks the database file itself. The others name SQLite's write-ahead log,
    // shared-memory and rollback journal files beside it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (out == canonical(databasePath + QLatin1String(suffix)))
            return tr2(QStringLiteral("%1 é o banco de dados em uso e não pode ser substituído!").arg(outputPath),
                       QStringLiteral("%1 is the database in use and cannot be replaced!").arg(outputPath));
    }
    return {};
}

} // namespace quillon
