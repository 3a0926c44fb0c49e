#include "ToolSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace quillon::tools {

QString UserFolderName(const QString& userName)
{
    // A folder name may hold at most this many bytes on the usual file systems.
    constexpr qsizetype kMaxName = 255;
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    const QByteArray utf8 = userName.toUtf8();
    // "u_" begins only the encoded forms, so no plain name can be taken for one of them.
    if (plain.match(userName).hasMatch() && userName != QLatin1String(".") && userName != QLatin1String("..") &&
        !userName.startsWith(QLatin1String("u_")) && utf8.size() <= kMaxName)
        return userName;
    const QByteArray hex = utf8.toHex();
    if (2 + hex.size() <= kMaxName)
        return QStringLiteral("u_") + QString::fromLatin1(hex);
    // Too long to spell out: the digest form has letters and a "_" that hex never has.
    return QStringLiteral("u_sha256_") +
           QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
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
