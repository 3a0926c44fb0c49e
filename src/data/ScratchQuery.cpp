/*
 * Holds one statement text with named parameters. open() copies the entire result into QVariant
 * rows in memory, so the caller can walk them with first/next/value while other statements use the
 * same connection.
 */
#include "ScratchQuery.h"

#include <QSqlQuery>

namespace quillon {

// Setting a name again replaces its value in place, so each name is bound once, in the order it
// was first set.
void ScratchQuery::setParam(const QString& name, const QVariant& value)
{
    for (auto& p : m_params)
        if (p.first == name) {
            p.second = value;
            return;
        }
    m_params.append({name, value});
}

void ScratchQuery::open()
{
    close();
    // Every row is copied before open returns, so memory grows with the size of the result.
    QSqlQuery q = m_db->query(m_sql, m_params);
    m_record = q.record();
    while (q.next()) {
        QVector<QVariant> row(m_record.count());
        for (int i = 0; i < row.size(); ++i)
            row[i] = q.value(i);
        m_rows.append(std::move(row));
    }
    m_pos = 0;
    m_active = true;
}

void ScratchQuery::close()
{
    m_rows.clear();
    m_record = QSqlRecord();
    m_pos = 0;
    m_active = false;
}

int ScratchQuery::execute()
{
    return m_db->execAffected(m_sql, m_params);
}

QVariant ScratchQuery::value(const QString& column) const
{
    if (eof())
        return QVariant();
    // The column is looked up by name on every call; an unknown column, like a position past the
    // last row, gives a null QVariant.
    const int i = m_record.indexOf(column);
    return i < 0 ? QVariant() : m_rows[m_pos][i];
}

QStringList ScratchQuery::columnNames() const
{
    QStringList out;
    for (int i = 0; i < m_record.count(); ++i)
        out << m_record.fieldName(i);
    return out;
}

} // namespace quillon
