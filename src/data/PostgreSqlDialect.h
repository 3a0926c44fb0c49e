#pragma once

#include "FieldType.h"
#include "SqlDialect.h"

namespace quillon {

// PostgreSQL: identity keys (a number once given is never given again), SMALLINT with checks for
// the byte columns and the flags, answers in the "C" collation so that they group and order by
// their exact bytes as on every engine. Names are written unquoted, which the server folds to lower
// case; the one reserved word among them, "user", is quoted in that lower case.
class PostgreSqlDialect : public SqlDialect
{
public:
    Engine engine() const override { return Engine::PostgreSql; }
    QString text(Sql id) const override;
    QString createWorksheet(const QList<int>& sequences) const override;
    QString copyWorksheetRows(const QList<int>& sequences) const override;
    QStringList indexStatements() const override;
    QStringList connectionSetup() const override;
    QString quoteIdentifier(const QString& name) const override;
    QString alterColumnVarchar(const QString& table, const QString& column, int length) const override;
    // Table creation is transactional here: the missing tables are made in one transaction that
    // holds a lock of the database, so a second program waits and then finds them all.
    QStringList schemaLockBegin() const override;
    QStringList schemaLockEnd(bool commit) const override;

    // The catalogue knows the names only in lower case; the program's own spelling of a column
    // (RecId, SyncDate, Q12), so that the views and the exported files name them as elsewhere.
    static QString columnName(const QString& folded);
    // What the program takes a column for: the catalogue cannot tell a flag from a small number.
    static FieldType columnType(const QString& column, const QString& dataType);
    // An insert of one row, given back the row it stored (and so its RecId) with RETURNING: asking
    // the server for its last key afterwards fails inside a transaction when no key was taken yet,
    // and that failure would spoil the transaction. Empty when the statement is no such insert.
    static QString insertReturningKey(const QString& sql);
};

} // namespace quillon
