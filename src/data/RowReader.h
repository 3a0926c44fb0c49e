#pragma once

#include "Database.h"
#include "SnapshotReaders.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;
struct pg_result;

namespace quillon {

class MariaDbStatement;

// Reads the rows of one query forward, once, at the engine's own pace: for passes over millions of
// answers (report, worksheet, exports) the per-value QVariant of Qt SQL costs more than the engine
// itself. On the local file the statement runs through SQLite's C interface on the same connection,
// on PostgreSQL and MariaDB through their client libraries on the same connection (the whole result
// at once, as Qt's driver holds it too); elsewhere, and for a result holding a type the native
// readers do not take, it falls back to a forward-only Qt query. Parameters are bound by
// name like everywhere else. Failures raise QuillonError with the engine's message.
class RowReader
{
public:
    RowReader(const Database& db, const QString& sql, const SqlParams& params = {});
    // The same query on one of the connections of a SnapshotReaders (the values of `db`'s engine).
    RowReader(const Database& db, const SnapshotReaders& readers, int index, const QString& sql,
              const SqlParams& params = {});
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Moves to the next row; false past the last one.
    bool next();
    int columnCount() const { return m_columns; }

    bool isNull(int column) const;
    qint64 toInt64(int column) const;
    double toDouble(int column) const;
    // The value as UTF-8 bytes; valid until the next call of next().
    QByteArray utf8(int column) const;
    // The same, a null array for NULL and an empty one for an empty text, on every engine. On the
    // local file that is one call into the engine per value instead of two.
    QByteArray textOrNull(int column) const;
    QString toString(int column) const;
    // Date-times as the engine stores them (local time).
    QDateTime toDateTime(int column) const;

private:
    void prepareNative(sqlite3* handle, const QString& sql, const SqlParams& params);
    const char* pgValue(int column) const;

    const Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    std::unique_ptr<QSqlQuery> m_query;
    // on PostgreSQL: the whole result, read through the server's own client library
    pg_result* m_pg = nullptr;
    // on MariaDB: the whole result, read through the server's own client library
    std::unique_ptr<MariaDbStatement> m_my;
    int m_pgRow = -1;
    int m_pgRows = 0;
    // the answers of one import share their time: its text read once serves the rows after it
    mutable QByteArray m_pgLastTime;
    mutable QDateTime m_pgLastDateTime;
    int m_columns = 0;
};

// One row's values as SQLite hands them to a function of the program inside its own loop over the
// rows (see ForEachRowWithin); the columns are the function's arguments.
class ValueRow
{
public:
    explicit ValueRow(sqlite3_value** values) : m_values(values) {}
    bool isNull(int column) const;
    qint64 toInt64(int column) const;
    // The value as UTF-8 bytes; valid for this row only.
    QByteArray utf8(int column) const;

private:
    sqlite3_value** m_values;
};

// Runs `sql` on reader `index` of `readers`: a statement whose one aggregate is the call
// quillon_rows(...) over the rows to read, each row's arguments handed to `each` from within
// SQLite's own loop. A pass over millions of rows then saves the step out of the engine and back
// that RowReader takes per row, a third of such a pass. What `each` throws stops the statement and
// is raised here; failures of the statement raise QuillonError with the engine's message.
void ForEachRowWithin(const Database& db, const SnapshotReaders& readers, int index, const QString& sql,
                      const SqlParams& params, const std::function<void(const ValueRow&)>& each);

} // namespace quillon
