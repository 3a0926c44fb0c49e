#pragma once

#include "Database.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

struct sqlite3_stmt;
struct pg_conn;

namespace quillon {

class MariaDbStatement;

// Runs one insert many times with values bound by position (`?` in the text): the counterpart of
// RowReader for writing whole tables. On the local file it goes through SQLite's C interface, so a
// row of fifty texts costs no QVariant per value; on PostgreSQL and MariaDB through a statement
// prepared with their client libraries (Qt's drivers would make a QVariant of every value, and the
// PostgreSQL one write every value into the statement's text); elsewhere through a prepared Qt
// query. Failures raise QuillonError with the engine's message.
class RowWriter
{
public:
    RowWriter(const Database& db, const QString& sql);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void bindNull(int position);
    void bindInt64(int position, qint64 value);
    // Text as UTF-8 bytes; a null array binds NULL. The bytes are not copied: `utf8` must stay
    // alive and unchanged until run().
    void bindText(int position, const QByteArray& utf8);
    // A date-time as it came from RowReader: on the local file its stored text is bound unchanged.
    void bindStoredDateTime(int position, const QByteArray& storedText, const QDateTime& value);
    // Runs the statement with the values bound since the last run, then forgets them.
    void run();

private:
    const Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    std::unique_ptr<QSqlQuery> m_query;
    pg_conn* m_pgConn = nullptr;
    QByteArray m_pgName;
    std::vector<QByteArray> m_pgValues;
    std::unique_ptr<MariaDbStatement> m_my;
};

} // namespace quillon
