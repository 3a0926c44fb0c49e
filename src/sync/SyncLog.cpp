/*
 * Keeps the sync log as lines bounded by a character count: added text is split at any line break,
 * appended, and the oldest lines are trimmed away, with signals telling viewers of each new line
 * and of every change.
 */
#include "SyncLog.h"

#include <QRegularExpression>

namespace quillon {

namespace {

qsizetype textLength(const QStringList& lines)
{
    qsizetype n = 0;
    // Two extra characters per line match the "\r\n" that text() appends, e.g. lines "ab" and "c"
    // count 4 + 3 = 7.
    for (const QString& l : lines)
        n += l.size() + 2;
    return n;
}

} // namespace

void SyncLog::Trim(QStringList& lines, int limit)
{
    if (limit <= 0)
        return;
    qsizetype length = textLength(lines);
    while (length > limit && !lines.isEmpty())
        length -= lines.takeFirst().size() + 2;
}

void SyncLog::add(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    const QStringList parts = text.split(breaks);
    m_lines += parts;
    Trim(m_lines, m_limit);
    // Every new part is signalled, even one the trim above already dropped.
    for (const QString& p : parts)
        emit lineAdded(p);
    emit changed();
}

void SyncLog::clear()
{
    m_lines.clear();
    emit changed();
}

void SyncLog::setLines(const QStringList& lines)
{
    m_lines = lines;
    Trim(m_lines, m_limit);
    emit changed();
}

QString SyncLog::text() const
{
    QString out;
    for (const QString& l : m_lines)
        out += l + QStringLiteral("\r\n");
    return out;
}

void SyncLog::replaceAll(const QString& before, const QString& after)
{
    if (before.isEmpty())
        return;
    for (QString& l : m_lines)
        l.replace(before, after, Qt::CaseInsensitive);
    emit changed();
}

} // namespace quillon
