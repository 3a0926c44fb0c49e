/*
 * Runs statements on MariaDB or MySQL through the C client's prepared-statement API, reached with
 * dlopen, instead of through Qt's query classes. MariaDbNativeHandle takes the raw client handle
 * from an open Qt connection. A MariaDbStatement is prepared on that handle, its parameters are
 * bound by position, run() executes it and buffers the whole result, and next() with the typed
 * getters walks the rows. Each statement owns per-parameter and per-column storage that its
 * MYSQL_BIND arrays point into. The function table is loaded once per process and shared by every
 * statement.
 */
#include "MariaDbNative.h"

#include "Errors.h"
#include "LibrarySymbols.h"

#include <QLocale>
#include <QSqlDriver>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <mysql.h>

namespace quillon {

namespace {

// The client library, taken when a MariaDB connection first needs it (Qt's driver has loaded it by
// then), so that a program on the local file never loads it at start.
struct MariaDbLibrary
{
    // True only when the library opened and all sixteen symbols resolved; the pointers mean
    // nothing otherwise.
    bool loaded = false;
    decltype(&mysql_stmt_init) stmtInit;
    decltype(&mysql_stmt_prepare) stmtPrepare;
    decltype(&mysql_stmt_param_count) stmtParamCount;
    decltype(&mysql_stmt_bind_param) stmtBindParam;
    decltype(&mysql_stmt_result_metadata) stmtResultMetadata;
    decltype(&mysql_num_fields) numFields;
    decltype(&mysql_fetch_fields) fetchFields;
    decltype(&mysql_free_result) freeResult;
    decltype(&mysql_stmt_execute) stmtExecute;
    decltype(&mysql_stmt_store_result) stmtStoreResult;
    decltype(&mysql_stmt_bind_result) stmtBindResult;
    decltype(&mysql_stmt_fetch) stmtFetch;
    decltype(&mysql_stmt_fetch_column) stmtFetchColumn;
    decltype(&mysql_stmt_close) stmtClose;
    decltype(&mysql_stmt_error) stmtError;
    decltype(&mysql_error) error;
};

MariaDbLibrary load()
{
    // Value-initialised, so every pointer starts null and loaded false when the library cannot be
    // opened.
    MariaDbLibrary my{};
    // the name the library's package installs, the one Qt's driver is linked to; without it the
    // passes read through Qt's driver
    void* library = dlopen("libmariadb.so.3", RTLD_NOW | RTLD_LOCAL);
    // The handle is never closed, so the function pointers stay valid for the life of the process.
    if (!library)
        return my;
    QStringList missing;
    TakeSymbol(library, my.stmtInit, "mysql_stmt_init", missing);
    TakeSymbol(library, my.stmtPrepare, "mysql_stmt_prepare", missing);
    TakeSymbol(library, my.stmtParamCount, "mysql_stmt_param_count", missing);
    TakeSymbol(library, my.stmtBindParam, "mysql_stmt_bind_param", missing);
    TakeSymbol(library, my.stmtResultMetadata, "mysql_stmt_result_metadata", missing);
    TakeSymbol(library, my.numFields, "mysql_num_fields", missing);
    TakeSymbol(library, my.fetchFields, "mysql_fetch_fields", missing);
    TakeSymbol(library, my.freeResult, "mysql_free_result", missing);
    TakeSymbol(library, my.stmtExecute, "mysql_stmt_execute", missing);
    TakeSymbol(library, my.stmtStoreResult, "mysql_stmt_store_result", missing);
    TakeSymbol(library, my.stmtBindResult, "mysql_stmt_bind_result", missing);
    TakeSymbol(library, my.stmtFetch, "mysql_stmt_fetch", missing);
    TakeSymbol(library, my.stmtFetchColumn, "mysql_stmt_fetch_column", missing);
    TakeSymbol(library, my.stmtClose, "mysql_stmt_close", missing);
    TakeSymbol(library, my.stmtError, "mysql_stmt_error", missing);
    TakeSymbol(library, my.error, "mysql_error", missing);
    // A single missing symbol disables the whole table, so no caller meets a null function.
    my.loaded = missing.isEmpty();
    return my;
}

const MariaDbLibrary& My()
{
    // Initialised once, on the first call, under the language's rules for local statics; a failed
    // load is not retried.
    static const MariaDbLibrary library = load();
    return library;
}

// Room for a text value before it is fetched again into a bigger buffer: an answer (50 characters)
// and a complement (250) of four bytes each fit.
constexpr unsigned long kTextRoom = 1024;

} // namespace

st_mysql* MariaDbNativeHandle(const Database& db)
{
    // The engine and the connection are checked before My(), so the library is looked for only for
    // a connected MySQL database.
    if (db.engine() != Engine::MySql || !db.isConnected() || !My().loaded)
        return nullptr;
    const QVariant v = db.handle().driver()->handle();
    // Qt's driver hands the client pointer inside a QVariant; either type name is accepted before
    // the cast reads the pointer out.
    if (!v.isValid() || (qstrcmp(v.typeName(), "MYSQL*") != 0 && qstrcmp(v.typeName(), "st_mysql*") != 0))
        return nullptr;
    return *static_cast<MYSQL* const*>(v.constData());
}

struct MariaDbStatement::Param
{
    // Storage that this parameter's MYSQL_BIND points into; only the member matching the bound
    // type is used, and null starts at 1.
    qint64 integer = 0;
    double real = 0;
    MYSQL_TIME time{};
    QByteArray text;
    unsigned long length = 0;
    my_bool null = 1;
};

struct MariaDbStatement::Column
{
    // Fetch target for one result column; the mutable members are caches that the const getters
    // fill.
    Kind kind = Kind::Text;
    qint64 integer = 0;
    double real = 0;
    MYSQL_TIME time{};
    QByteArray buffer;
    unsigned long length = 0;
    my_bool null = 0;
    my_bool truncated = 0;
    bool isUnsigned = false;
    mutable QByteArray written; // a number or a time written out for utf8()
    mutable MYSQL_TIME made{};  // the time last made into madeTime
    mutable QDateTime madeTime;
    mutable bool madeValid = false;
};

MariaDbStatement::MariaDbStatement(st_mysql* conn, const QByteArray& text)
{
    const MariaDbLibrary& my = My();
    m_stmt = my.stmtInit(conn);
    if (!m_stmt)
        throw QuillonError(QString::fromUtf8(my.error(conn)));
    if (my.stmtPrepare(m_stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        const QString why = QString::fromUtf8(my.stmtError(m_stmt));
        my.stmtClose(m_stmt);
        m_stmt = nullptr;
        throw QuillonError(why);
    }
    // Sized once here; the binds hold pointers into these elements, so the vector must keep this
    // size.
    m_params.resize(my.stmtParamCount(m_stmt));
    // One zeroed entry beyond the count, so even a statement with no parameters gets a non-empty
    // array.
    m_paramBinds.reset(new MYSQL_BIND[m_params.size() + 1]);
    std::memset(m_paramBinds.get(), 0, sizeof(MYSQL_BIND) * (m_params.size() + 1));
    // a value never bound goes as NULL, as Qt's driver sends it
    for (int i = 0; i < int(m_params.size()); ++i)
        bindNull(i);

    // Null metadata means the statement yields no result set, so no columns or result binds are
    // set up.
    MYSQL_RES* meta = my.stmtResultMetadata(m_stmt);
    if (!meta)
        return; // no result: a statement that writes
    const unsigned count = my.numFields(meta);
    const MYSQL_FIELD* fields = my.fetchFields(meta);
    m_columns.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        Column& c = m_columns[i];
        switch (fields[i].type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        // YEAR is read as an integer like the other whole-number types.
        case MYSQL_TYPE_YEAR:
            c.kind = Kind::Integer;
            c.isUnsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
            break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            c.kind = Kind::Real;
            break;
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            c.kind = Kind::Time;
            break;
        case MYSQL_TYPE_DATE:
            c.kind = Kind::Date;
            break;
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_NULL:
            c.kind = Kind::Text;
            break;
        default:
            // a flag, a time of day, a geometry: what Qt's driver makes of them is kept
            m_readable = false;
            break;
        }
    }
    // The kinds have been copied into m_columns, so the field array is not used after this free.
    my.freeResult(meta);
    m_resultBinds.reset(new MYSQL_BIND[count + 1]);
    std::memset(m_resultBinds.get(), 0, sizeof(MYSQL_BIND) * (count + 1));
    for (unsigned i = 0; i < count; ++i) {
        Column& c = m_columns[i];
        MYSQL_BIND& b = m_resultBinds[i];
        // On every fetch the library writes the NULL flag, the full length and the truncation flag
        // into the Column.
        b.is_null = &c.null;
        b.length = &c.length;
        b.error = &c.truncated;
        switch (c.kind) {
        case Kind::Integer:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &c.integer;
            b.is_unsigned = c.isUnsigned;
            break;
        case Kind::Real:
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &c.real;
            break;
        case Kind::Time:
        case Kind::Date:
            // Dates are fetched as DATETIME too; Kind::Date only changes how utf8 writes them out.
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &c.time;
            break;
        case Kind::Text:
            // Values longer than 1024 bytes set truncated and are fetched again by growText.
            c.buffer.resize(qsizetype(kTextRoom));
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = c.buffer.data();
            b.buffer_length = kTextRoom;
            break;
        }
    }
}

int MariaDbStatement::parameterCount() const
{
    return int(m_params.size());
}

int MariaDbStatement::columnCount() const
{
    return int(m_columns.size());
}

MariaDbStatement::~MariaDbStatement()
{
    if (m_stmt)
        My().stmtClose(m_stmt);
}

void MariaDbStatement::raise() const
{
    throw QuillonError(QString::fromUtf8(My().stmtError(m_stmt)));
}

void MariaDbStatement::bindNull(int position)
{
    Param& p = m_params[size_t(position)];
    p.null = 1;
    MYSQL_BIND& b = m_paramBinds[size_t(position)];
    b.buffer_type = MYSQL_TYPE_NULL;
    b.is_null = &p.null;
}

void MariaDbStatement::bindInt64(int position, qint64 value)
{
    Param& p = m_params[size_t(position)];
    p.null = 0;
    p.integer = value;
    MYSQL_BIND& b = m_paramBinds[size_t(position)];
    b.buffer_type = MYSQL_TYPE_LONGLONG;
    // The buffer points at the Param, not at the argument, so the value outlives this call.
    b.buffer = &p.integer;
    b.is_null = &p.null;
}

void MariaDbStatement::bindText(int position, const QByteArray& utf8)
{
    // Only a null QByteArray sends NULL; an empty but non-null one sends an empty string.
    if (utf8.isNull())
        return bindNull(position);
    Param& p = m_params[size_t(position)];
    p.null = 0;
    p.length = static_cast<unsigned long>(utf8.size());
    MYSQL_BIND& b = m_paramBinds[size_t(position)];
    b.buffer_type = MYSQL_TYPE_STRING;
    // the library only reads it
    b.buffer = const_cast<char*>(utf8.constData());
    b.buffer_length = p.length;
    b.length = &p.length;
    b.is_null = &p.null;
}

void MariaDbStatement::bindDateTime(int position, const QDateTime& value)
{
    if (!value.isValid())
        return bindNull(position);
    Param& p = m_params[size_t(position)];
    p.null = 0;
    // the date and the time as given, as Qt's driver sends them
    const QDate d = value.date();
    const QTime t = value.time();
    p.time = MYSQL_TIME{};
    p.time.year = unsigned(d.year());
    p.time.month = unsigned(d.month());
    p.time.day = unsigned(d.day());
    p.time.hour = unsigned(t.hour());
    p.time.minute = unsigned(t.minute());
    p.time.second = unsigned(t.second());
    // Milliseconds become microseconds: 250 ms gives 250000.
    p.time.second_part = static_cast<unsigned long>(t.msec()) * 1000;
    p.time.time_type = MYSQL_TIMESTAMP_DATETIME;
    MYSQL_BIND& b = m_paramBinds[size_t(position)];
    b.buffer_type = MYSQL_TYPE_DATETIME;
    b.buffer = &p.time;
    b.is_null = &p.null;
}

void MariaDbStatement::bind(int position, const QVariant& value)
{
    if (value.isNull())
        return bindNull(position);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        // A bool goes as the integer 0 or 1.
        return bindInt64(position, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        // Unsigned 64-bit values are not listed and fall to the default, where they go as their
        // decimal text.
        return bindInt64(position, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        Param& p = m_params[size_t(position)];
        p.null = 0;
        p.real = value.toDouble();
        MYSQL_BIND& b = m_paramBinds[size_t(position)];
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &p.real;
        b.is_null = &p.null;
        return;
    }
    case QMetaType::QDateTime:
        return bindDateTime(position, value.toDateTime());
    case QMetaType::QDate:
        // A date goes as the start of its day in local time.
        return bindDateTime(position, value.toDate().startOfDay());
    case QMetaType::QByteArray:
        // Kept in the Param so the bytes that bindText points at stay alive until run().
        m_params[size_t(position)].text = value.toByteArray();
        break;
    default:
        // Strings and every other type go through toString as UTF-8.
        m_params[size_t(position)].text = value.toString().toUtf8();
        break;
    }
    bindText(position, m_params[size_t(position)].text);
}

void MariaDbStatement::run()
{
    const MariaDbLibrary& my = My();
    // Bound again on each run because the Param buffers may have changed since the last one;
    // skipped when there are no parameters.
    if (!m_params.empty() && my.stmtBindParam(m_stmt, m_paramBinds.get()) != 0)
        raise();
    // Cleared before execution, so a failed run leaves next() returning false.
    m_stored = false;
    if (my.stmtExecute(m_stmt) != 0)
        raise();
    if (m_columns.empty())
        return;
    // The whole result is buffered on the client, which frees the connection for other statements
    // while rows are read.
    if (my.stmtStoreResult(m_stmt) != 0)
        raise();
    m_stored = true;
    // The result binds are attached after the result is stored, ready for the first fetch.
    if (my.stmtBindResult(m_stmt, m_resultBinds.get()) != 0)
        raise();
}

void MariaDbStatement::growText(int column)
{
    // a long text (a device's log, a whole worksheet cell): fetched again into room of its size,
    // which the column keeps for the rows after it
    Column& c = m_columns[size_t(column)];
    MYSQL_BIND& b = m_resultBinds[size_t(column)];
    // c.length holds the full length reported by the truncated fetch: a 3000-byte text first fills
    // 1024 bytes, then gets a 3001-byte buffer and is fetched again from offset 0.
    c.buffer.resize(qsizetype(c.length) + 1);
    b.buffer = c.buffer.data();
    b.buffer_length = c.length + 1;
    if (My().stmtFetchColumn(m_stmt, &b, unsigned(column), 0) != 0)
        raise();
    c.truncated = 0;
    // Bound again because the buffer moved; the bigger buffer stays in place for later rows.
    if (My().stmtBindResult(m_stmt, m_resultBinds.get()) != 0)
        raise();
}

bool MariaDbStatement::next()
{
    if (!m_stored)
        return false;
    const int rc = My().stmtFetch(m_stmt);
    if (rc == MYSQL_NO_DATA) {
        // Later calls return false at once without fetching.
        m_stored = false;
        return false;
    }
    if (rc == MYSQL_DATA_TRUNCATED) {
        // Only text columns are fetched again; a truncated value of any other kind stays as
        // fetched.
        for (size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].truncated && m_columns[i].kind == Kind::Text)
                growText(int(i));
    } else if (rc != 0) {
        raise();
    }
    return true;
}

bool MariaDbStatement::isNull(int column) const
{
    return m_columns[size_t(column)].null != 0;
}

qint64 MariaDbStatement::toInt64(int column) const
{
    const Column& c = m_columns[size_t(column)];
    // NULL reads as 0, and so do time and date columns.
    if (c.null)
        return 0;
    switch (c.kind) {
    case Kind::Integer:
        return c.integer;
    case Kind::Real:
        return qRound64(c.real);
    case Kind::Time:
    case Kind::Date:
        return 0;
    case Kind::Text: {
        // A view over the column buffer without a copy, holding exactly the fetched length.
        const QByteArray text = QByteArray::fromRawData(c.buffer.constData(), qsizetype(c.length));
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        // a decimal sum or average
        const double real = text.toDouble(&ok);
        return ok ? qRound64(real) : 0;
    }
    }
    return 0;
}

double MariaDbStatement::toDouble(int column) const
{
    const Column& c = m_columns[size_t(column)];
    if (c.null)
        return 0;
    switch (c.kind) {
    case Kind::Integer:
        return double(c.integer);
    case Kind::Real:
        return c.real;
    case Kind::Time:
    case Kind::Date:
        return 0;
    case Kind::Text:
        // Text that does not parse gives 0.0.
        return QByteArray::fromRawData(c.buffer.constData(), qsizetype(c.length)).toDouble();
    }
    return 0;
}

QByteArray MariaDbStatement::utf8(int column) const
{
    const Column& c = m_columns[size_t(column)];
    // NULL gives a null QByteArray, unlike an empty text, which gives an empty one.
    if (c.null)
        return QByteArray();
    switch (c.kind) {
    case Kind::Text:
        // The view holds only until the next fetch overwrites or moves the buffer.
        return QByteArray::fromRawData(c.buffer.constData(), qsizetype(c.length));
    case Kind::Integer:
        // Kept in the column so the returned bytes hold until the next call for this column.
        c.written = QByteArray::number(c.integer);
        break;
    case Kind::Real:
        // Shortest round-trip form: 0.1 is written "0.1", not with padded digits.
        c.written = QByteArray::number(c.real, 'g', QLocale::FloatingPointShortest);
        break;
    case Kind::Time:
        // as a QDateTime read through Qt's driver is written
        c.written = toDateTime(column).toString(Qt::ISODateWithMs).toUtf8();
        break;
    case Kind::Date:
        c.written = toDateTime(column).date().toString(Qt::ISODate).toUtf8();
        break;
    }
    return c.written;
}

QDateTime MariaDbStatement::toDateTime(int column) const
{
    const Column& c = m_columns[size_t(column)];
    if (c.null)
        return QDateTime();
    // Text not in ISO form gives an invalid QDateTime.
    if (c.kind == Kind::Text)
        return QDateTime::fromString(QString::fromUtf8(c.buffer.constData(), qsizetype(c.length)), Qt::ISODateWithMs);
    // Integer and real columns give an invalid QDateTime.
    if (c.kind != Kind::Time && c.kind != Kind::Date)
        return QDateTime();
    // a local time costs the C library a look at the time zone file each time it is made, and the
    // answers of one import share theirs
    if (c.madeValid && std::memcmp(&c.made, &c.time, sizeof(MYSQL_TIME)) == 0)
        return c.madeTime;
    // A zero date from the server makes an invalid QDate and so an invalid result.
    const QDate d(int(c.time.year), int(c.time.month), int(c.time.day));
    // Microseconds become milliseconds, truncated: 250999 gives 250.
    const QTime t(int(c.time.hour), int(c.time.minute), int(c.time.second), int(c.time.second_part / 1000));
    // The raw value is kept as the cache key, so an unchanged time on the next row reuses
    // madeTime.
    c.made = c.time;
    c.madeTime = QDateTime(d, t);
    c.madeValid = true;
    return c.madeTime;
}

} // namespace quillon
