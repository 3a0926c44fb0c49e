/*
 * Holds an INI file in memory as an ordered list of sections, each an ordered list of key/value
 * pairs, and matches section and key names without regard to case. load or parse replaces the
 * whole contents, and every read goes through find. Writes change only the in-memory list and
 * append unseen sections or keys at the end. Nothing reaches the disk until save rebuilds the full
 * text and replaces the file through QSaveFile.
 */
#include "IniFile.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace quillon {

IniFile::IniFile(const QString& path) : m_path(path) {}

void IniFile::load()
{
    // Cleared before the open, so a missing or unreadable file leaves an empty store and every
    // read returns its default rather than earlier values.
    m_sections.clear();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    parse(f.readAll());
}

void IniFile::parse(const QByteArray& bytes)
{
    m_sections.clear();
    const QString text = QString::fromUtf8(bytes);
    Section* current = nullptr;
    // Trimming each line also drops a trailing '\r', so a file with CRLF line ends parses the
    // same.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = nullptr;
            // A repeated header, even in another case, resumes the existing section: "[Main]" and
            // later "[MAIN]" fill one section.
            for (Section& s : m_sections)
                if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                    current = &s;
            if (!current) {
                m_sections.append(Section{name, {}});
                // The pointer is taken right after the append; no other append happens before the
                // next header recomputes it.
                current = &m_sections.last();
            }
            continue;
        }
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // eq <= 0 skips lines with no '=' and lines whose key would be empty; key lines before any
        // header are dropped.
        if (eq <= 0 || !current)
            continue;
        const QString key = line.left(eq).trimmed();
        // Everything after the first '=' is the value: "a=b=c" gives key "a" and value "b=c".
        const QString value = line.mid(eq + 1).trimmed();
        bool seen = false;
        for (auto& kv : current->keys)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
                seen = true; // the first occurrence wins, as the profile functions read it
        if (!seen)
            current->keys.append({key, value});
    }
}

// Returns a pointer into m_sections, usable only until the next load, parse or write changes the
// lists.
const QPair<QString, QString>* IniFile::find(const QString& section, const QString& key) const
{
    for (const Section& s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            for (const auto& kv : s.keys)
                if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
                    return &kv;
    return nullptr;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const auto* kv = find(section, key);
    return kv ? kv->second : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const auto* kv = find(section, key);
    if (!kv)
        return def;
    bool ok = false;
    // " 2" reads as true and "0" as false; "yes" fails toInt and gives def.
    const int v = kv->second.trimmed().toInt(&ok);
    return ok ? v != 0 : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    Section* target = nullptr;
    for (Section& s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            target = &s;
    // An unseen section is appended, so it is written after all sections already present.
    if (!target) {
        m_sections.append(Section{section, {}});
        target = &m_sections.last();
    }
    // one line per key: a value never carries a line break into the file
    QString clean = value;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    for (auto& kv : target->keys)
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0) {
            kv.second = clean;
            return;
        }
    target->keys.append({key, clean});
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::save() const
{
    const QFileInfo info(m_path);
    // A file marked read-only stays as it is, even for a user whom the system would let write it.
    if (info.exists() && (!info.isFile() || !(info.permissions() & QFileDevice::WriteOwner)))
        throw QuillonError(QStringLiteral("Unable to write to %1").arg(m_path));
    QString text;
    for (const Section& s : m_sections) {
        // Sections are written in stored order, each followed by a blank line; a section without
        // keys still writes its header.
        text += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const auto& kv : s.keys)
            text += kv.first + QLatin1Char('=') + kv.second + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    // QSaveFile writes a temporary file and replaces the target only on commit, so a failure
    // part-way leaves the old file as it was.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        throw QuillonError(QStringLiteral("Unable to write to %1").arg(m_path));
    // The file holds passwords: only its owner may read it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(text.toUtf8());
    // commit fails when the write or the replacement fails; it raises the same message as the two
    // checks above.
    if (!f.commit())
        throw QuillonError(QStringLiteral("Unable to write to %1").arg(m_path));
}

} // namespace quillon
