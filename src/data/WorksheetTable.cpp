/*
 * Reads the Worksheet table for display without holding it all in memory: open() builds the column
 * list and refresh() counts the rows, then valueAt() loads rows on demand in pages of kPageRows,
 * each fetched with a limit and offset query. Loaded pages are cached in m_pages, with their load
 * order in m_pageOrder, and at most kPagesKept are kept. open() must come before any read, and
 * refresh() and close() discard the cache.
 */
#include "WorksheetTable.h"

#include "Errors.h"

#include <QDateTime>

#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace quillon {

WorksheetTable::WorksheetTable(Database* db, QObject* parent) : QObject(parent), m_db(db)
{
    setObjectName(QStringLiteral("TWorksheet"));
}

bool WorksheetTable::exists(const Database& db)
{
    for (const QString& t : db.userTables())
        if (t.compare(QLatin1String("Worksheet"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void WorksheetTable::open()
{
    // Opening twice does nothing, so the column list and cache survive a repeated call.
    if (m_active)
        return;
    if (!exists(*m_db))
        throw QuillonError(QStringLiteral("Table 'Worksheet' does not exist."));
    m_columns.clear();
    QList<ColumnInfo> table = m_db->tableColumns(QStringLiteral("Worksheet"));
    const auto isRowNumber = [](const ColumnInfo& c) {
        return c.name.compare(QLatin1String(kRowNumberColumn), Qt::CaseInsensitive) == 0;
    };
    const QString numbering = m_db->dialect().text(Sql::NumberWorksheetLines);
    // The rows are numbered only when the dialect has a numbering statement and the column is
    // absent; the columns are then read again so that the new column is seen and skipped.
    if (!numbering.isEmpty() && std::none_of(table.cbegin(), table.cend(), isRowNumber)) {
        // a table built by an earlier version of the program: its lines are numbered in the order
        // the table holds them
        m_db->exec(numbering);
        table = m_db->tableColumns(QStringLiteral("Worksheet"));
    }
    for (const ColumnInfo& c : table) {
        // a server's numbering of the lines orders them; it is no column of the worksheet
        if (isRowNumber(c))
            continue;
        Column col;
        col.name = c.name;
        col.type = c.type;
        // A missing or empty label falls back to the column name.
        col.displayLabel = m_labels.value(c.name, c.name);
        if (col.displayLabel.isEmpty())
            col.displayLabel = c.name;
        m_columns << col;
    }
    m_active = true;
    refresh();
    emit stateChanged();
}

void WorksheetTable::close()
{
    if (!m_active)
        return;
    m_active = false;
    m_count = 0;
    m_pages.clear();
    m_pageOrder.clear();
    emit stateChanged();
    emit rowsChanged();
}

void WorksheetTable::refresh()
{
    if (!m_active)
        return;
    // Cached pages may no longer match the new count or contents, so they are all dropped and
    // reloaded as they are asked for.
    m_pages.clear();
    m_pageOrder.clear();
    m_count = int(m_db->scalar(m_db->dialect().text(Sql::WorksheetRowCount)).toLongLong());
    emit rowsChanged();
}

void WorksheetTable::setDisplayLabels(const QMap<QString, QString>& labels)
{
    m_labels = labels;
    for (Column& c : m_columns) {
        c.displayLabel = m_labels.value(c.name, c.name);
        if (c.displayLabel.isEmpty())
            c.displayLabel = c.name;
    }
}

const QVector<QVariant>* WorksheetTable::page(int index)
{
    auto it = m_pages.find(index);
    if (it != m_pages.end())
        return it->constData();
    // Eviction is first loaded, first dropped: a cache hit does not move a page in m_pageOrder.
    if (m_pageOrder.size() >= kPagesKept)
        m_pages.remove(m_pageOrder.takeFirst());
    QVector<QVector<QVariant>> rows;
    QSqlQuery q = m_db->query(m_db->dialect().text(Sql::WorksheetPage),
                              {{QStringLiteral("Limit"), kPageRows}, {QStringLiteral("Offset"), index * kPageRows}});
    const int n = q.record().count();
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int c = 0; c < n; ++c) {
            const QVariant v = q.value(c);
            // Only columns with a place in m_columns are checked for DateTime; any extra query
            // columns pass through as read.
            row[c] = c < m_columns.size() && m_columns.at(c).type == FieldType::DateTime
                         ? QVariant(DateTimeFromStorage(v))
                         : v;
        }
        rows << row;
    }
    m_pageOrder << index;
    // The pointer is into the cache, so it holds only until a later load evicts this page.
    return m_pages.insert(index, rows)->constData();
}

QVariant WorksheetTable::valueAt(int row, int column)
{
    if (!m_active || row < 0 || row >= m_count || column < 0 || column >= m_columns.size())
        return QVariant();
    // If kPageRows were 100, row 250 would be page 2, offset 50.
    const int index = row / kPageRows;
    const QVector<QVariant>* rows = page(index);
    const int offset = row % kPageRows;
    const int pageSize = int(m_pages.value(index).size());
    // The table may hold fewer rows than m_count if it changed since the last refresh.
    if (offset >= pageSize)
        return QVariant();
    return rows[offset].value(column);
}

} // namespace quillon
