#pragma once

#include <QMap>
#include <QString>

namespace quillon {

// Reads the program's identity (description, version, copyright...) from the key table compiled into
// the program. Keys are looked up ignoring case, as the file's string table is.
class TVersionInfo
{
public:
    TVersionInfo(); // loads the running program
    ~TVersionInfo() = default;

    // Loads the table of the named program, or of the running program when the name is empty.
    // Another name has no compiled table: every key then reads empty, as for a file without one.
    void OpenFile(const QString& fileName);
    QString GetKey(const QString& keyName) const;
    void Close();

    QString CompanyName() const { return GetKey(QStringLiteral("CompanyName")); }
    QString FileDescription() const { return GetKey(QStringLiteral("FileDescription")); }
    QString FileVersion() const { return GetKey(QStringLiteral("FileVersion")); }
    QString InternalName() const { return GetKey(QStringLiteral("InternalName")); }
    QString LegalCopyRight() const { return GetKey(QStringLiteral("LegalCopyRight")); }
    QString OriginalFileName() const { return GetKey(QStringLiteral("OriginalFileName")); }
    QString ProductName() const { return GetKey(QStringLiteral("ProductName")); }
    QString ProductVersion() const { return GetKey(QStringLiteral("ProductVersion")); }

    QString fileName() const { return m_fileName; }
    int size() const { return int(m_block.size()); }

    // The string table of the running program, keys spelled as the build gives them.
    static QMap<QString, QString> programTable();
    static bool isRunningProgram(const QString& fileName);

private:
    QString m_fileName;
    QMap<QString, QString> m_block; // upper-cased key -> value
};

// The maker's web address (logo, About box).
QString MakerWebSite();

} // namespace quillon
