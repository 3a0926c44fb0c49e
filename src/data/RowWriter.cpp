/*
 * Runs one prepared insert many times with values bound by position. At construction it chooses
 * among a SQLite statement, a server-side prepared PostgreSQL statement, a MariaDbStatement and a
 * prepared Qt query. Callers bind the values of one row and then call run(), which executes the
 * statement and clears what was bound, ready for the next row. Positions are zero-based for
 * callers, and only the SQLite path adds one. The destructor finalizes the SQLite statement and
 * deallocates the PostgreSQL one by its name.
 */
#include "RowWriter.h"

#include "Errors.h"
#include "MariaDbNative.h"
#include "PgLibrary.h"
#include "Placeholders.h"
#include "PostgreSqlNative.h"
#include "SqliteNative.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <atomic>
#include <utility>

namespace quillon {

RowWriter::RowWriter(const Database& db, const QString& sql) : m_db(db)
{
    if (!db.isConnected())
        throw QuillonError(QStringLiteral("Operation is not allowed when the object is closed."));
    if (db.engine() == Engine::SQLite) {
        if (sqlite3* h = SqliteNativeHandle(db)) {
            const QByteArray text = sql.toUtf8();
            if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
                RaiseSqliteError(h);
            return;
        }
    }
    if ((m_pgConn = PostgreSqlNativeHandle(db))) {
        // A process-wide atomic counter gives each PostgreSQL writer its own statement name,
        // quillon_rows_1, then quillon_rows_2 and so on, so two writers on one session never
        // clash.
        static std::atomic<int> serial{0};
        m_pgName = "quillon_rows_" + QByteArray::number(++serial);
        const PgStatement statement = ToPgStatement(sql);
        // m_pgValues gets one slot per named placeholder; the bind methods index it with at(),
        // which throws std::out_of_range for a position past the end.
        m_pgValues.resize(statement.names.size());
        PgPrepare(m_pgConn, m_pgName, statement.text, int(statement.names.size()));
        return;
    }
    if (st_mysql* conn = MariaDbNativeHandle(db)) {
        m_my = std::make_unique<MariaDbStatement>(conn, ToPositional(sql, false).text);
        return;
    }
    m_query = std::make_unique<QSqlQuery>(db.handle());
    // A failed prepare on the Qt path throws with the driver's error text.
    if (!m_query->prepare(sql))
        throw QuillonError(m_query->lastError().text());
}

RowWriter::~RowWriter()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    // the server keeps a prepared statement for the session's life, a failed transaction's too;
    // inside a failed one this fails and the statement simply stays until the session ends
    if (m_pgConn)
        Pq().clear(Pq().exec(m_pgConn, ("DEALLOCATE " + m_pgName).constData()));
}

// On PostgreSQL a null QByteArray in m_pgValues marks NULL. bindText keeps this apart from empty
// text by storing QByteArray("").
void RowWriter::bindNull(int position)
{
    if (m_stmt)
        sqlite3_bind_null(m_stmt, position + 1);
    else if (m_pgConn)
        m_pgValues.at(size_t(position)) = QByteArray();
    else if (m_my)
        m_my->bindNull(position);
    else
        m_query->bindValue(position, QVariant());
}

void RowWriter::bindInt64(int position, qint64 value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, position + 1, value);
    else if (m_pgConn)
        m_pgValues.at(size_t(position)) = QByteArray::number(value);
    else if (m_my)
        m_my->bindInt64(position, value);
    else
        m_query->bindValue(position, value);
}

// A null array binds NULL on every path. SQLite gets SQLITE_STATIC, so it reads the caller's bytes
// at run() without a copy, which is why they must live until then. PostgreSQL keeps a QByteArray
// of its own, MariaDB is handed the array, and Qt gets a decoded QString.
void RowWriter::bindText(int position, const QByteArray& utf8)
{
    if (utf8.isNull())
        bindNull(position);
    else if (m_stmt)
        sqlite3_bind_text(m_stmt, position + 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    else if (m_pgConn)
        m_pgValues.at(size_t(position)) = utf8.isEmpty() ? QByteArray("") : utf8;
    else if (m_my)
        m_my->bindText(position, utf8);
    else
        m_query->bindValue(position, QString::fromUtf8(utf8));
}

// On SQLite the text read earlier is bound unchanged, with no conversion. On the other paths an
// invalid value binds NULL. PostgreSQL gets the toStorage value as text through PgTextValue,
// MariaDB binds the QDateTime itself, and Qt binds the toStorage value.
void RowWriter::bindStoredDateTime(int position, const QByteArray& storedText, const QDateTime& value)
{
    if (m_stmt)
        bindText(position, storedText);
    else if (m_pgConn)
        m_pgValues.at(size_t(position)) = value.isValid() ? PgTextValue(m_db.toStorage(value)) : QByteArray();
    else if (m_my)
        m_my->bindDateTime(position, value);
    else
        m_query->bindValue(position, value.isValid() ? m_db.toStorage(value) : QVariant());
}

// On SQLite any code other than SQLITE_DONE throws. The message is copied first, and the statement
// is reset and its bindings cleared before the throw, so the writer can run again. After success
// the same reset and clear happen, so a position left unbound on the next row is NULL rather than
// the previous row's value.
void RowWriter::run()
{
    if (m_stmt) {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_DONE) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
            throw QuillonError(message);
        }
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return;
    }
    if (m_pgConn) {
        // the values are forgotten whatever the outcome, as after a run on the other engines
        const std::vector<QByteArray> values = std::exchange(m_pgValues, std::vector<QByteArray>(m_pgValues.size()));
        Pq().clear(PgExecPrepared(m_pgConn, m_pgName, values));
        return;
    }
    if (m_my) {
        // the values are forgotten whatever the outcome: the texts bound are the caller's
        const auto forget = qScopeGuard([this] {
            for (int i = 0; i < m_my->parameterCount(); ++i)
                m_my->bindNull(i);
        });
        m_my->run();
        return;
    }
    if (!m_query->exec())
        throw QuillonError(m_query->lastError().text());
}

} // namespace quillon
