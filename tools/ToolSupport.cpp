#include "ToolSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace quillon::tools {

QString UserFolderName(const QString& userName)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (plain.match(userName).hasMatch() && userName != QLatin1String(".") && userName != QLatin1String(".."))
        return userName;
    return QStringLiteral("u_") + QString::fromLatin1(userName.toUtf8().toHex());
}

QString UserRoot(const QString& dataDir, const QString& userName)
{
    return QDir(dataDir).filePath(QStringLiteral("users/") + UserFolderName(userName));
}

bool IsValidSessionId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

bool ParseSessionFileName(const QString& fileName, QString* kind, QString* id)
{
    static const QRegularExpression pattern(QStringLiteral("^(Responses|Complements)_([A-Za-z0-9_-]+)\\.xml$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return false;
    if (kind)
        *kind = m.captured(1);
    if (id)
        *id = m.captured(2);
    return true;
}

const QStringList& UploadNames()
{
    static const QStringList names{QStringLiteral("Surveys.xml"), QStringLiteral("Questions.xml"),
                                   QStringLiteral("Choices.xml"), QStringLiteral("Conditionals.xml"),
                                   QStringLiteral("Operators.xml")};
    return names;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).path())) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).path());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace quillon::tools
