/*
 * Serves the program's identity strings from a table fixed into the executable when it is built.
 * OpenFile fills an upper-cased copy of that table, but only when the name is empty or resolves to
 * the running executable. GetKey upper-cases its argument, so "LegalCopyRight" finds the
 * "LegalCopyright" entry. Close empties both the table and the file name, and every key then reads
 * empty.
 */
#include "VersInfo.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quillon {

QMap<QString, QString> TVersionInfo::programTable()
{
    // FileVersion and ProductVersion come from build macros; every other value is fixed text.
    return {
        {QStringLiteral("CompanyName"), QStringLiteral("Norvane Sistemas Ltda.")},
        {QStringLiteral("FileDescription"), QStringLiteral("Quillon PC for Web Sync")},
        {QStringLiteral("FileVersion"), QStringLiteral(QUILLON_FILE_VERSION)},
        {QStringLiteral("InternalName"), QStringLiteral("Quillon")},
        {QStringLiteral("LegalCopyright"), QStringLiteral("© 2026 Norvane Sistemas Ltda.")},
        {QStringLiteral("OriginalFilename"), QStringLiteral("quillon")},
        {QStringLiteral("ProductName"), QStringLiteral("Quillon")},
        {QStringLiteral("ProductVersion"), QStringLiteral(QUILLON_PRODUCT_VERSION)},
    };
}

bool TVersionInfo::isRunningProgram(const QString& fileName)
{
    if (fileName.isEmpty())
        return true;
    // Without an application object there is no executable path to compare, so any non-empty name
    // counts as another program.
    const QString self = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return !self.isEmpty() && QFileInfo(fileName).canonicalFilePath() == QFileInfo(self).canonicalFilePath();
}

TVersionInfo::TVersionInfo()
{
    OpenFile(QString());
}

void TVersionInfo::OpenFile(const QString& fileName)
{
    m_block.clear();
    m_fileName = fileName;
    // Only the stored name is resolved to the executable. The check below uses the name as given,
    // so an empty name always loads the table.
    if (fileName.isEmpty() && QCoreApplication::instance())
        m_fileName = QCoreApplication::applicationFilePath();
    if (!isRunningProgram(fileName))
        return; // no version information: every key reads empty
    const auto table = programTable();
    for (auto it = table.begin(); it != table.end(); ++it)
        m_block.insert(it.key().toUpper(), it.value());
}

QString TVersionInfo::GetKey(const QString& keyName) const
{
    // A missing key gives an empty string, the same as a key without a value.
    return m_block.value(keyName.toUpper());
}

void TVersionInfo::Close()
{
    m_block.clear();
    m_fileName.clear();
}

QString MakerWebSite()
{
    return QStringLiteral("https://www.norvane.com.br");
}

} // namespace quillon
