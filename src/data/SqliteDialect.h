#pragma once

#include "SqlDialect.h"

namespace quillon {

// The local database file. The tables keep the declared lengths, ranges and types with CHECK
// constraints so that SQLite refuses what the other engines refuse; keys are AUTOINCREMENT so a
// RecId is never given twice.
class SqliteDialect : public SqlDialect
{
public:
    Engine engine() const override { return Engine::SQLite; }
    QString text(Sql id) const override;
    QStringList indexStatements() const override;
    QStringList connectionSetup() const override;
    QString alterColumnVarchar(const QString& table, const QString& column, int length) const override;
    // a write transaction taken at once: the busy wait applies here rather than at the first write
    QStringList schemaLockBegin() const override { return {QStringLiteral("BEGIN IMMEDIATE")}; }
    QStringList schemaLockEnd(bool commit) const override
    {
        return {commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")};
    }
    // Grouping millions of answers costs SQLite far more than counting them while reading them once.
    bool answersCountedInMemory() const override { return true; }
    QString textForQuestions(Sql id, qsizetype questions) const override;
};

} // namespace quillon
