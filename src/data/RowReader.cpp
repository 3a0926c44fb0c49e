/*
 * Reads a query's results forward through whichever native path the connection offers, and falls
 * back to a Qt query otherwise. It also provides a second path in which SQLite calls back into the
 * program once per row. The constructor picks one backend: a prepared sqlite3_stmt, a whole
 * PostgreSQL pg_result walked by row index, a MariaDbStatement, or a QSqlQuery. Each accessor then
 * tests those members in turn, and only the one that is set answers. ForEachRowWithin registers a
 * temporary SQL function on a snapshot reader connection and drives a RowReader over the statement
 * that calls it. It carries any exception thrown by the callback back out once the engine has
 * stopped.
 */
#include "RowReader.h"

#include "MariaDbNative.h"
#include "Placeholders.h"

#include "Errors.h"
#include "PgLibrary.h"
#include "PostgreSqlNative.h"
#include "SqliteNative.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlRecord>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace quillon {

namespace {

// Binds one named value, adding a leading colon to the name when it lacks one, so both "Survey"
// and ":Survey" find the :Survey placeholder. Integral types and bool are bound as 64-bit
// integers, and double and float as doubles. Everything else is bound as the UTF-8 of its
// toString(), copied by SQLite (SQLITE_TRANSIENT) because the QByteArray holding it is gone at the
// end of the case.
void bindSqlite(sqlite3* h, sqlite3_stmt* stmt, const QString& name, const QVariant& value)
{
    const QByteArray key = (name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name).toUtf8();
    const int index = sqlite3_bind_parameter_index(stmt, key.constData());
    if (index == 0)
        return; // a parameter the statement does not use, as Qt SQL ignores it too
    int rc = SQLITE_OK;
    // A null QVariant becomes SQL NULL whatever its type, so a null Int binds NULL rather than 0.
    if (value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool:
            // Bool lands here too: true binds 1 and false binds 0.
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        // Dates and any other type are bound as text; on the prepareNative path every value has
        // already passed through Database::toStorage.
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    // A failing bind throws through RaiseSqliteError with the connection's message; prepareNative
    // catches that throw to finalize the statement.
    if (rc != SQLITE_OK)
        RaiseSqliteError(h);
}

// The value bound under `name` (given with or without its colon); null when none is.
QVariant valueNamed(const SqlParams& params, const QString& name)
{
    // The first match wins, so if a name is given twice, once with its colon and once without, the
    // entry that comes first in params is used.
    for (const auto& [given, value] : params)
        if (given == name || (given.startsWith(QLatin1Char(':')) && given.mid(1) == name))
            return value;
    // A name missing from params yields a null QVariant, which the callers pass on to toStorage
    // like any given value.
    return QVariant();
}

} // namespace

// Tries the backends in order: native SQLite (only when the engine is SQLite and a handle is
// returned), then native PostgreSQL, then native MariaDB, and finally a Qt query through db.query.
// Each branch returns once its result is ready, so after a successful construction exactly one of
// m_stmt, m_pg, m_my and m_query is set.
RowReader::RowReader(const Database& db, const QString& sql, const SqlParams& params) : m_db(db)
{
    if (!db.isConnected())
        throw QuillonError(QStringLiteral("Operation is not allowed when the object is closed."));
    if (db.engine() == Engine::SQLite) {
        if (sqlite3* h = SqliteNativeHandle(db)) {
            prepareNative(h, sql, params);
            return;
        }
    }
    if (pg_conn* conn = PostgreSqlNativeHandle(db)) {
        // One value is built per name in statement.names, in that order, and handed to PgExec
        // along with the rewritten text.
        const PgStatement statement = ToPgStatement(sql);
        std::vector<QByteArray> values(statement.names.size());
        for (size_t i = 0; i < statement.names.size(); ++i)
            values[i] = PgTextValue(db.toStorage(valueNamed(params, statement.names[i])));
        // PgExec returns the whole result at once, and rows are then read from memory by index.
        // m_pgRow starts at -1, so the first next() moves to row 0.
        m_pg = PgExec(conn, statement.text, values);
        m_pgRows = Pq().ntuples(m_pg);
        m_columns = Pq().nfields(m_pg);
        return;
    }
    if (st_mysql* conn = MariaDbNativeHandle(db)) {
        const PositionalStatement statement = ToPositional(sql, false);
        auto native = std::make_unique<MariaDbStatement>(conn, statement.text);
        // If the MariaDB statement cannot return rows, or its parameter count differs from the
        // names found in the text, the native statement is dropped and the Qt query below runs the
        // sql instead.
        if (native->readable() && native->parameterCount() == int(statement.names.size())) {
            for (size_t i = 0; i < statement.names.size(); ++i)
                native->bind(int(i), db.toStorage(valueNamed(params, statement.names[i])));
            // run() executes before m_my takes the statement, so if it throws, the local
            // unique_ptr frees the statement and no member is left half set.
            native->run();
            m_my = std::move(native);
            m_columns = m_my->columnCount();
            return;
        }
    }
    // Fallback for every remaining case: db.query runs the sql with the named params and the
    // result moves into a heap QSqlQuery, whose record gives the column count.
    m_query = std::make_unique<QSqlQuery>(db.query(sql, params));
    m_columns = m_query->record().count();
}

// Reads on a snapshot reader's own connection, always through prepareNative, with no connected
// check and no choice of engine. readers.handle uses vector::at, so an index outside the readers
// throws std::out_of_range.
RowReader::RowReader(const Database& db, const SnapshotReaders& readers, int index, const QString& sql,
                     const SqlParams& params)
    : m_db(db)
{
    prepareNative(readers.handle(index), sql, params);
}

// Prepares sql on connection h into m_stmt and binds every params entry by name after toStorage.
// If a bind throws, the statement is finalized and m_stmt cleared before rethrowing, because a
// throwing constructor never reaches the destructor that would otherwise finalize it.
void RowReader::prepareNative(sqlite3* h, const QString& sql, const SqlParams& params)
{
    const QByteArray text = sql.toUtf8();
    // The byte length is passed so SQLite reads exactly those bytes. On failure SQLite leaves
    // m_stmt null, so there is nothing to finalize before the throw.
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
        RaiseSqliteError(h);
    try {
        for (const auto& [name, value] : params)
            bindSqlite(h, m_stmt, name, m_db.toStorage(value));
    } catch (...) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw;
    }
    // The column count comes from the prepared statement, so it is known before the first step.
    m_columns = sqlite3_column_count(m_stmt);
}

// Frees only the handles the native paths hold as raw pointers; m_query and m_my release
// themselves through their unique_ptrs.
RowReader::~RowReader()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    if (m_pg)
        Pq().clear(m_pg);
}

// libpq's getvalue gives an empty string for both SQL NULL and empty text, so getisnull is asked
// first and NULL is returned as a null pointer.
const char* RowReader::pgValue(int column) const
{
    return Pq().getisnull(m_pg, m_pgRow, column) ? nullptr : Pq().getvalue(m_pg, m_pgRow, column);
}

// Steps whichever backend is set. On SQLite, SQLITE_ROW means a row is ready, SQLITE_DONE means
// the end, and any other code throws. On PostgreSQL the index climbs from -1 and stops at the row
// count. With 3 rows, the calls move it to 0, 1 and 2 and return true, then to 3 and return false;
// further calls stay at 3 and keep returning false.
bool RowReader::next()
{
    if (m_stmt) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        RaiseSqliteError(sqlite3_db_handle(m_stmt));
    }
    if (m_my)
        return m_my->next();
    if (m_pg) {
        if (m_pgRow < m_pgRows)
            ++m_pgRow;
        return m_pgRow < m_pgRows;
    }
    return m_query->next();
}

// Every accessor reads the current row, so next() must have returned true first: on PostgreSQL,
// row -1 or row m_pgRows is not a row of the result.
bool RowReader::isNull(int column) const
{
    if (m_stmt)
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    if (m_pg)
        return Pq().getisnull(m_pg, m_pgRow, column);
    if (m_my)
        return m_my->isNull(column);
    return m_query->isNull(column);
}

// PostgreSQL delivers text. NULL reads as 0, and a boolean's t or f reads as 1 or 0. Anything else
// goes through strtoll, which stops at the first character that is not a digit: "12.7" reads as
// 12, and text that is not a number reads as 0.
qint64 RowReader::toInt64(int column) const
{
    if (m_stmt)
        return sqlite3_column_int64(m_stmt, column);
    if (m_pg) {
        const char* v = pgValue(column);
        if (!v)
            return 0;
        // a flag comes as t or f
        if (*v == 't' || *v == 'f')
            return *v == 't';
        return std::strtoll(v, nullptr, 10);
    }
    if (m_my)
        return m_my->toInt64(column);
    return m_query->value(column).toLongLong();
}

// PostgreSQL's text goes through strtod, with NULL read as 0.0; SQLite converts its stored value
// itself.
double RowReader::toDouble(int column) const
{
    if (m_stmt)
        return sqlite3_column_double(m_stmt, column);
    if (m_pg) {
        const char* v = pgValue(column);
        return v ? std::strtod(v, nullptr) : 0.0;
    }
    if (m_my)
        return m_my->toDouble(column);
    return m_query->value(column).toDouble();
}

// fromRawData wraps the engine's own buffer without copying it. On SQLite that buffer lasts until
// the next step; on PostgreSQL it belongs to the result. NULL gives a null QByteArray on both of
// those paths, while the Qt path always makes a copy.
QByteArray RowReader::utf8(int column) const
{
    if (m_stmt) {
        // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count is the
        // one for the UTF-8 form just produced.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return text ? QByteArray::fromRawData(text, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
    }
    if (m_pg) {
        const char* v = pgValue(column);
        return v ? QByteArray::fromRawData(v, Pq().getlength(m_pg, m_pgRow, column)) : QByteArray();
    }
    if (m_my)
        return m_my->utf8(column);
    return m_query->value(column).toString().toUtf8();
}

// Keeps NULL apart from empty text on every path: a null array for NULL, QByteArray("") (empty but
// not null) for empty text, and the bytes otherwise. The empty cases are built explicitly so that
// they never come back null.
QByteArray RowReader::textOrNull(int column) const
{
    if (m_stmt) {
        // the engine gives no text for NULL: only then is the value's type asked for
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        if (text)
            return QByteArray::fromRawData(text, sqlite3_column_bytes(m_stmt, column));
        // Here the text pointer is null: a column whose type is NULL gives a null array, and any
        // other type counts as empty text.
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL ? QByteArray() : QByteArray("");
    }
    if (m_pg) {
        const char* v = pgValue(column);
        if (!v)
            return QByteArray();
        const int size = Pq().getlength(m_pg, m_pgRow, column);
        return size ? QByteArray::fromRawData(v, size) : QByteArray("");
    }
    if (m_my) {
        const QByteArray text = m_my->utf8(column);
        // MariaDbStatement's utf8 already gives a null array for NULL; a non-null empty result is
        // replaced by QByteArray("") so the empty case is explicit.
        return text.isNull() || !text.isEmpty() ? text : QByteArray("");
    }
    // The Qt path asks isNull first because converting a NULL value also yields an empty string.
    // An empty converted text that turns out null is then made explicitly empty.
    if (m_query->isNull(column))
        return QByteArray();
    const QByteArray text = m_query->value(column).toString().toUtf8();
    return text.isNull() ? QByteArray("") : text;
}

// Builds a QString from the engine's bytes; NULL gives a null QString on the native paths.
QString RowReader::toString(int column) const
{
    if (m_stmt) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    if (m_pg) {
        const char* v = pgValue(column);
        return v ? QString::fromUtf8(v, Pq().getlength(m_pg, m_pgRow, column)) : QString();
    }
    if (m_my) {
        const QByteArray text = m_my->utf8(column);
        return text.isNull() ? QString() : QString::fromUtf8(text);
    }
    return m_query->value(column).toString();
}

// On SQLite the stored text is parsed by DateTimeFromStorage, and NULL gives an invalid QDateTime.
// On PostgreSQL the last text parsed and its result are kept in the mutable m_pgLast fields, so
// consecutive rows with the same timestamp text skip parsing. Text that PgParseTimestamp cannot
// read falls back to DateTimeFromStorage, and that result is cached as well.
QDateTime RowReader::toDateTime(int column) const
{
    if (m_stmt)
        return isNull(column) ? QDateTime() : DateTimeFromStorage(toString(column));
    if (m_pg) {
        const char* v = pgValue(column);
        if (!v)
            return QDateTime();
        const int size = Pq().getlength(m_pg, m_pgRow, column);
        // a local time costs the C library a look at the time zone file each time it is made
        if (m_pgLastTime.size() == size && std::memcmp(m_pgLastTime.constData(), v, size_t(size)) == 0)
            return m_pgLastDateTime;
        const QDateTime t = PgParseTimestamp(v, size);
        // The key is stored as a copy so the comparison on later rows does not depend on this
        // row's value pointer.
        m_pgLastTime = QByteArray(v, size);
        m_pgLastDateTime = t.isValid() ? t : DateTimeFromStorage(toString(column));
        return m_pgLastDateTime;
    }
    if (m_my)
        return m_my->toDateTime(column);
    return DateTimeFromStorage(m_query->value(column));
}

// column indexes the argument array SQLite passed to quillon_rows directly, so it must be below
// the number of arguments given in that call.
bool ValueRow::isNull(int column) const
{
    return sqlite3_value_type(m_values[column]) == SQLITE_NULL;
}

qint64 ValueRow::toInt64(int column) const
{
    return sqlite3_value_int64(m_values[column]);
}

// Same text-then-bytes order as RowReader::utf8; the bytes belong to SQLite and stay valid only
// while the callback for this row runs.
QByteArray ValueRow::utf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(m_values[column]));
    return text ? QByteArray::fromRawData(text, sqlite3_value_bytes(m_values[column])) : QByteArray();
}

namespace {

// Shared between ForEachRowWithin and rowsStep through the function's user-data pointer: the
// callback to run, and the exception it threw, if any.
struct RowsCall
{
    const std::function<void(const ValueRow&)>* each;
    std::exception_ptr error;
};

// Called by SQLite for each row the aggregate covers, with that row's arguments. The argument
// count is not passed on, so ValueRow does not know it.
void rowsStep(sqlite3_context* context, int, sqlite3_value** values)
{
    auto* call = static_cast<RowsCall*>(sqlite3_user_data(context));
    try {
        (*call->each)(ValueRow(values));
    } catch (...) {
        // nothing may unwind through the engine's own frames: the statement is stopped instead
        call->error = std::current_exception();
        // The length -1 lets SQLite read the message up to its terminator. The error makes the
        // step fail, so RowReader::next throws and ForEachRowWithin raises the stored exception in
        // its place.
        sqlite3_result_error(context, "stopped by the program", -1);
    }
}

// The aggregate's result is always NULL; only the per-row calls do any work.
void rowsFinal(sqlite3_context* context)
{
    sqlite3_result_null(context);
}

} // namespace

// Registers quillon_rows on connection index with a pointer to the RowsCall on this stack frame,
// runs the statement to its end with a RowReader, and unregisters the function on every exit
// through the scope guard. An exception thrown by each takes precedence over the SQLite error it
// caused; a statement failure with no stored exception is rethrown as it is.
void ForEachRowWithin(const Database& db, const SnapshotReaders& readers, int index, const QString& sql,
                      const SqlParams& params, const std::function<void(const ValueRow&)>& each)
{
    sqlite3* h = readers.handle(index);
    RowsCall call{&each, {}};
    // the function is the connection's for this statement only: it points at this call
    if (sqlite3_create_function_v2(h, "quillon_rows", -1, SQLITE_UTF8, &call, nullptr, rowsStep, rowsFinal, nullptr) !=
        SQLITE_OK)
        RaiseSqliteError(h);
    // The guard is created only after registration succeeds. Passing null step and final functions
    // deletes the function, so no later statement on this connection can reach call after this
    // frame is gone.
    const auto forget = qScopeGuard([h] {
        sqlite3_create_function_v2(h, "quillon_rows", -1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    try {
        RowReader r(db, readers, index, sql, params);
        // The statement's rows are not read here; stepping to the end is what drives rowsStep.
        while (r.next()) {
        }
    } catch (...) {
        if (call.error)
            std::rethrow_exception(call.error);
        throw;
    }
    // Checked again on the normal exit so a stored exception is never dropped.
    if (call.error)
        std::rethrow_exception(call.error);
}

} // namespace quillon
