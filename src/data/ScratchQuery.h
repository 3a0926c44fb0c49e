#pragma once

#include "Database.h"

#include <QSqlRecord>
#include <QVector>

namespace quillon {

// The scratch queries and the command of the data module: a statement text, named parameters
// bound before use, and (for queries) the result read into memory so that the caller may write
// through the same connection while walking it.
class ScratchQuery
{
public:
    explicit ScratchQuery(Database* db) : m_db(db) {}

    void setText(const QString& sql)
    {
        close();
        m_sql = sql;
        m_params.clear();
    }
    QString text() const { return m_sql; }
    void setParam(const QString& name, const QVariant& value);

    void open();
    void close();
    bool active() const { return m_active; }
    int execute(); // for statements without a result; returns the rows affected

    bool eof() const { return m_pos >= m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int recordCount() const { return int(m_rows.size()); }
    void first() { m_pos = 0; }
    void next() { ++m_pos; }
    QVariant value(const QString& column) const;
    QStringList columnNames() const;
    const QSqlRecord& record() const { return m_record; }

private:
    Database* m_db;
    QString m_sql;
    SqlParams m_params;
    QSqlRecord m_record;
    QVector<QVector<QVariant>> m_rows;
    int m_pos = 0;
    bool m_active = false;
};

} // namespace quillon
