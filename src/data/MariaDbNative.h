#pragma once

#include "Database.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <memory>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;
struct st_mysql_bind;

namespace quillon {

// The client handle behind a connection to MariaDB or MySQL, for the passes over millions of rows:
// Qt's driver turns every value into a QVariant, which costs more than the server's own work. Null
// on every other engine, and where the client library cannot be loaded.
st_mysql* MariaDbNativeHandle(const Database& db);

// One statement prepared on the server with `?` for its values, as many as the statement's text has
// (see ToPositional): the whole result, when there is one, is held by the client before the first
// row, as Qt's driver holds it, so that the connection is free for other statements while it is
// read. Failures raise QuillonError with the server's message.
class MariaDbStatement
{
public:
    MariaDbStatement(st_mysql* conn, const QByteArray& text);
    ~MariaDbStatement();
    MariaDbStatement(const MariaDbStatement&) = delete;
    MariaDbStatement& operator=(const MariaDbStatement&) = delete;

    int parameterCount() const;
    // The values of the next run, by position; a null QVariant sends NULL.
    void bind(int position, const QVariant& value);
    void bindNull(int position);
    void bindInt64(int position, qint64 value);
    // Bytes sent as they are; they must stay alive until run().
    void bindText(int position, const QByteArray& utf8);
    void bindDateTime(int position, const QDateTime& value);

    // False when the result has a column of a type this reader does not take (a BIT, a TIME...):
    // the caller then reads through Qt's driver. Known once the statement is prepared.
    bool readable() const { return m_readable; }
    // Runs the statement with the values bound; a result is taken whole.
    void run();

    int columnCount() const;
    bool next();
    bool isNull(int column) const;
    qint64 toInt64(int column) const;
    double toDouble(int column) const;
    // Texts as the server sends them (UTF-8), numbers and times written out; valid until next().
    QByteArray utf8(int column) const;
    // Local time, as every stored date-time is read.
    QDateTime toDateTime(int column) const;

private:
    enum class Kind
    {
        Integer,
        Real,
        Time,
        Date,
        Text,
    };
    struct Column;
    struct Param;
    [[noreturn]] void raise() const;
    void growText(int column);

    st_mysql_stmt* m_stmt = nullptr;
    std::vector<Param> m_params;
    std::vector<Column> m_columns;
    std::unique_ptr<st_mysql_bind[]> m_paramBinds;
    std::unique_ptr<st_mysql_bind[]> m_resultBinds;
    bool m_readable = true;
    bool m_stored = false;
};

} // namespace quillon
