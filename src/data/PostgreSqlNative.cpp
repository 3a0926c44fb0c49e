/*
 * Talks to PostgreSQL through libpq directly, behind the connection Qt's driver opened. Statements
 * are turned into `$n` form and values into text, then run, and Checked turns every failure into
 * QuillonError. Timestamps coming back are parsed by hand. PgCopyWriter collects rows as COPY
 * text: fields are added one by one, each row ends with endRow(), and flush() sends everything
 * gathered as one COPY.
 */
#include "PostgreSqlNative.h"

#include "Placeholders.h"

#include "PgLibrary.h"

#include "Errors.h"

#include <QSqlDriver>
#include <cstdio>
#include <utility>

namespace quillon {

pg_conn* PostgreSqlNativeHandle(const Database& db)
{
    if (db.engine() != Engine::PostgreSql || !db.isConnected())
        return nullptr;
    const QVariant v = db.handle().driver()->handle();
    // the driver registers the handle under the structure's own name
    if (!v.isValid() || (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        return nullptr;
    // The variant stores the pointer itself, so its data is read as a PGconn* and dereferenced.
    return *static_cast<PGconn* const*>(v.constData());
}

PgStatement ToPgStatement(const QString& sql)
{
    PositionalStatement s = ToPositional(sql, true);
    return {std::move(s.text), std::move(s.names)};
}

QByteArray PgTextValue(const QVariant& value)
{
    // A null array, unlike an empty one, becomes a null pointer in ValueArrays and so sends SQL
    // NULL. For that reason the byte-array and text cases below turn a null result into "".
    if (value.isNull())
        return QByteArray();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
        return QByteArray::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
        return QByteArray::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits let any double be read back as the same value.
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::QDateTime: {
        // written by hand: the formatting of QDateTime::toString costs more than the row it goes in
        const QDateTime t = value.toDateTime();
        const QDate d = t.date();
        const QTime h = t.time();
        // Years outside 1 to 9999 do not fit the four-digit format below.
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(),
                                    d.day(), h.hour(), h.minute(), h.second(), h.msec());
        // n is the length written, e.g. 23 for "2026-01-02 10:00:00.000".
        return QByteArray(text, n);
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull() ? QByteArray("") : value.toByteArray();
    default: {
        const QByteArray text = value.toString().toUtf8();
        return text.isNull() ? QByteArray("") : text;
    }
    }
}

QDateTime PgParseTimestamp(const char* s, int n)
{
    // A non-digit yields -1, which makes the QDate or QTime built from it invalid.
    auto digits = [s](int at, int count) {
        int v = 0;
        for (int i = at; i < at + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // The length is checked before s[4] and s[7] are read; a bare date is exactly 10 bytes.
    if (n < 10 || s[4] != '-' || s[7] != '-')
        return QDateTime();
    const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
    if (!date.isValid())
        return QDateTime();
    if (n == 10)
        return QDateTime(date, QTime(0, 0));
    // "2026-01-02 10:00:00" is 19 bytes. Anything after that must be a fraction, so text with a
    // zone offset is rejected.
    if (n < 19 || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':')
        return QDateTime();
    int ms = 0;
    if (n > 19) {
        if (s[19] != '.')
            return QDateTime();
        // the server gives up to six digits, without the trailing zeros
        int scale = 100;
        for (int i = 20; i < n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return QDateTime();
            ms += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    const QTime time(digits(11, 2), digits(14, 2), digits(17, 2), ms);
    if (!time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

namespace {

// The result when its status is `expected` (or, for a statement, one with rows); otherwise it is
// cleared and the server's message raised.
pg_result* Checked(pg_conn* conn, PGresult* r, ExecStatusType expected)
{
    // A null result counts as a failure, and its message then comes from the connection.
    const ExecStatusType status = r ? Pq().resultStatus(r) : PGRES_FATAL_ERROR;
    // Accepting rows where a plain command is expected lets one call serve both SELECTs and other
    // statements.
    if (status == expected || (expected == PGRES_COMMAND_OK && status == PGRES_TUPLES_OK))
        return r;
    const QString message = QString::fromUtf8(r ? Pq().resultErrorMessage(r) : Pq().errorMessage(conn)).trimmed();
    Pq().clear(r);
    throw QuillonError(message);
}

struct ValueArrays
{
    // The pointers point into `values`, which must outlive this object; each call keeps both alive
    // until libpq returns.
    explicit ValueArrays(const std::vector<QByteArray>& values) : pointers(values.size()), lengths(values.size())
    {
        for (size_t i = 0; i < values.size(); ++i) {
            pointers[i] = values[i].isNull() ? nullptr : values[i].constData();
            lengths[i] = int(values[i].size());
        }
    }
    std::vector<const char*> pointers;
    std::vector<int> lengths;
};

} // namespace

pg_result* PgExec(pg_conn* conn, const QByteArray& text, const std::vector<QByteArray>& values)
{
    const ValueArrays v(values);
    return Checked(conn,
                   Pq().execParams(conn, text.constData(), int(values.size()), nullptr, v.pointers.data(),
                                v.lengths.data(), nullptr, 0),
                   PGRES_COMMAND_OK);
}

pg_result* PgExecPrepared(pg_conn* conn, const QByteArray& name, const std::vector<QByteArray>& values)
{
    const ValueArrays v(values);
    return Checked(conn,
                   Pq().execPrepared(conn, name.constData(), int(values.size()), v.pointers.data(), v.lengths.data(),
                                  nullptr, 0),
                   PGRES_COMMAND_OK);
}

void PgPrepare(pg_conn* conn, const QByteArray& name, const QByteArray& text, int parameters)
{
    // Only success matters here, so the result is cleared at once.
    Pq().clear(Checked(conn, Pq().prepare(conn, name.constData(), text.constData(), parameters, nullptr), PGRES_COMMAND_OK));
}

PgCopyWriter::PgCopyWriter(pg_conn* conn, const QString& copySql) : m_conn(conn), m_sql(copySql.toUtf8()) {}

void PgCopyWriter::separate()
{
    // A tab goes before every field but the first of a row.
    if (!m_rowStart)
        m_rows += '\t';
    m_rowStart = false;
}

void PgCopyWriter::addNull()
{
    separate();
    // \N is COPY's text form of NULL.
    m_rows += "\\N";
}

void PgCopyWriter::addText(const QByteArray& utf8)
{
    if (utf8.isNull()) {
        addNull();
        return;
    }
    separate();
    const char* p = utf8.constData();
    const char* end = p + utf8.size();
    // Runs of plain bytes are copied whole, and only backslash, tab, newline and carriage return
    // are escaped, e.g. a tab inside a value is written as the two bytes "\t".
    while (p < end) {
        const char* run = p;
        while (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        m_rows.append(run, p - run);
        if (p == end)
            break;
        switch (*p++) {
        case '\\':
            m_rows += "\\\\";
            break;
        case '\t':
            m_rows += "\\t";
            break;
        case '\n':
            m_rows += "\\n";
            break;
        default:
            m_rows += "\\r";
            break;
        }
    }
}

void PgCopyWriter::addInt64(qint64 value)
{
    separate();
    m_rows += QByteArray::number(value);
}

void PgCopyWriter::endRow()
{
    m_rows += '\n';
    m_rowStart = true;
}

void PgCopyWriter::flush()
{
    if (m_rows.isEmpty())
        return;
    // The buffer is emptied before sending, so rows from a failed COPY are lost and must be added
    // again.
    const QByteArray rows = std::exchange(m_rows, QByteArray());
    // The server must answer COPY_IN before any data can be sent.
    Pq().clear(Checked(m_conn, Pq().exec(m_conn, m_sql.constData()), PGRES_COPY_IN));
    QString message;
    // Only the first error is kept, whether it comes from sending or from a result.
    if (Pq().putCopyData(m_conn, rows.constData(), int(rows.size())) != 1 || Pq().putCopyEnd(m_conn, nullptr) != 1)
        message = QString::fromUtf8(Pq().errorMessage(m_conn));
    // the COPY's outcome, then the end of its results
    while (PGresult* done = Pq().getResult(m_conn)) {
        if (Pq().resultStatus(done) != PGRES_COMMAND_OK && message.isEmpty())
            message = QString::fromUtf8(Pq().resultErrorMessage(done));
        Pq().clear(done);
    }
    if (!message.isEmpty())
        throw QuillonError(message.trimmed());
}

} // namespace quillon
