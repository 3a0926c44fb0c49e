#pragma once

#include <QObject>
#include <QStringList>

namespace quillon {

// The sync log: lines of text, at most `limit` characters long counting a line break of two
// characters after every line; the oldest lines go first. The window shows it in its memo, the
// command line prints it.
class SyncLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultLimit = 8192;

    explicit SyncLog(QObject* parent = nullptr) : QObject(parent) {}

    // Adds the text as lines; line breaks inside it start new lines.
    void add(const QString& text);
    void clear();
    QStringList lines() const { return m_lines; }
    void setLines(const QStringList& lines);
    // The lines with a line break after each.
    QString text() const;
    // Replaces every occurrence of `before` by `after` in every line, ignoring case.
    void replaceAll(const QString& before, const QString& after);

    // 0 keeps every line.
    void setLimit(int limit) { m_limit = limit; }
    int limit() const { return m_limit; }

    // Drops the first lines until the text is within the limit.
    static void Trim(QStringList& lines, int limit);

signals:
    // A line was added (for printing as the log grows) and the lines changed.
    void lineAdded(const QString& line);
    void changed();

private:
    QStringList m_lines;
    int m_limit = kDefaultLimit;
};

} // namespace quillon
