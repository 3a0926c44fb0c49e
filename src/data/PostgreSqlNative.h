#pragma once

#include "Database.h"

#include <QByteArray>
#include <QDateTime>
#include <vector>

struct pg_conn;
struct pg_result;

namespace quillon {

// The server's own client handle behind a connection to PostgreSQL, for the passes over millions of
// rows: Qt's driver writes every bound value into the statement's text and returns every value as a
// QVariant, which costs more than the server's work. Null on every other engine.
pg_conn* PostgreSqlNativeHandle(const Database& db);

// A statement in the server's own form: named (`:Name`) or positional (`?`) placeholders become
// `$1`, `$2`..., outside quotes and casts (`::text`). `names` lists each number's name (empty for
// positional ones), so a name used twice gets one number.
struct PgStatement
{
    QByteArray text;
    std::vector<QString> names;
};
PgStatement ToPgStatement(const QString& sql);

// A value as the server's text form takes it; a null array for NULL.
QByteArray PgTextValue(const QVariant& value);

// A timestamp as the server writes it in the ISO style ("2026-01-02 10:00:00[.123456]"), read as
// local time like every stored date-time; invalid when the text is not one.
QDateTime PgParseTimestamp(const char* text, int size);

// Runs `text` with its values in text form (a null array sends NULL) and returns the whole result,
// or raises QuillonError with the server's message. The caller clears the result.
pg_result* PgExec(pg_conn* conn, const QByteArray& text, const std::vector<QByteArray>& values);
// The same for a statement prepared under `name`.
pg_result* PgExecPrepared(pg_conn* conn, const QByteArray& name, const std::vector<QByteArray>& values);
// Prepares `text` under `name` for `parameters` values, or raises QuillonError.
void PgPrepare(pg_conn* conn, const QByteArray& name, const QByteArray& text, int parameters);

// Rows sent with COPY in the server's text form, the fastest way in: gathered here and sent as one
// COPY each time flush() is called, so that between two flushes the connection stays free for other
// statements. Raises QuillonError with the server's message when a COPY fails.
class PgCopyWriter
{
public:
    PgCopyWriter(pg_conn* conn, const QString& copySql);
    void addNull();
    void addText(const QByteArray& utf8);
    void addInt64(qint64 value);
    void endRow();
    qsizetype pendingBytes() const { return m_rows.size(); }
    void flush();
    // Forgets the rows gathered since the last flush.
    void discard() { m_rows.clear(); }

private:
    void separate();
    pg_conn* m_conn;
    QByteArray m_sql;
    QByteArray m_rows;
    bool m_rowStart = true;
};

} // namespace quillon
