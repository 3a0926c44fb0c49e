#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace quillon {

// A plain INI file: sections in brackets, one "key=value" line per key, values stored without
// quotes. Keys and sections keep the order in which they were first written; keys this program
// does not know are kept as they stand.
class IniFile
{
public:
    explicit IniFile(const QString& path);

    // Missing file: every key reads its default.
    void load();
    // What load() does with the file's bytes (their line ends already read as "\n").
    void parse(const QByteArray& bytes);
    QString readString(const QString& section, const QString& key, const QString& def) const;
    // Any integer other than 0 is true; an unreadable value gives the default.
    bool readBool(const QString& section, const QString& key, bool def) const;
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeBool(const QString& section, const QString& key, bool value);
    // Writes the file (owner-only permissions). A file marked read-only raises
    // "Unable to write to <file>".
    void save() const;

private:
    struct Section
    {
        QString name;
        QList<QPair<QString, QString>> keys;
    };
    const QPair<QString, QString>* find(const QString& section, const QString& key) const;

    QString m_path;
    QList<Section> m_sections;
};

} // namespace quillon
